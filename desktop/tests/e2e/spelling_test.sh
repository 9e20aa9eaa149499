#!/usr/bin/env bash
# Text fields check spelling in the languages of the person's locale: a
# misspelt word typed in the page has the dictionary's guesses at the top of
# its context menu, and choosing the first puts it in the word's place. A
# locale that names no language (C.UTF-8) leaves the spell checker out of
# the shell altogether, however much is typed.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# A text field over the whole page, its first word at its top left; the page
# tells the server what the field holds.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>html,body{height:100%;margin:0;background:#14151a}
textarea{box-sizing:border-box;width:100%;height:100%;margin:0;padding:8px;border:0;font:40px monospace}</style>
</head><body><textarea></textarea><script>
const field = document.querySelector('textarea');
field.addEventListener('input', () => fetch(`/texto?v=${encodeURIComponent(field.value)}`));
</script></body></html>
PAGE

# What of the spell checker the shell's own process has mapped: its
# providers and the libraries they bring (the engine links the enchant
# library itself, which is always there).
spelling_loaded() {
  { grep -oE '/[^ ]*(/enchant-2/|libhunspell|libaspell|libhspell|libnuspell|libvoikko)[^ ]*$' "/proc/$shell/maps" ||
    true; } | sort -u
}

typed() {
  press_on "$window" ctrl+a BackSpace
  xdotool type --delay 50 'programacao '
}
# Opens the word's context menu and takes its first entry.
first_guess() {
  xdotool mousemove "$((X + 60))" "$((Y + 30))" click 3
  sleep 1
  xdotool key Down Return
}

# Starts the program and types the misspelt word into its field.
start_and_type() {
  : >"$E2E_RECORD/requests.log"
  start_on_standin
  eval "$(xdotool getwindowgeometry --shell "$window")"
  wait_for_colour "$((X + 20))" "$((Y + HEIGHT / 2))" FFFFFF 15 || fail "the text field did not show"
  give_until 5 requested '^GET /__entrada' -- click_at "$((X + 200))" "$((Y + 200))" || fail "no click"
  give_until 5 requested '^GET /texto\?v=programacao%20$' -- typed || fail "the typing did not reach the field"
}

# The harness's own locale, C.UTF-8, names no language.
start_and_type
loaded=$(spelling_loaded)
[ -z "$loaded" ] || fail "the spell checker was loaded under C.UTF-8: $loaded"
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"

[ -f /usr/share/hunspell/pt_BR.dic ] || {
  echo "SKIP: no Portuguese dictionary (hunspell-pt-br)"
  exit 77
}
# Only the languages matter here: the program shows no box of its own.
export LANGUAGE=pt_BR
start_and_type
[ -n "$(spelling_loaded)" ] || fail "no spell checker in the shell under pt_BR"
give_until 5 requested '^GET /texto\?v=programa%C3%A7%C3%A3o' -- first_guess ||
  fail "the context menu of a misspelt word offered no guess: $(grep '^GET /texto' "$E2E_RECORD/requests.log" | tail -n 1)"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
