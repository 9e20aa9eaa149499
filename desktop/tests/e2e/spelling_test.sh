#!/usr/bin/env bash
# Text fields check spelling in the languages of the person's locale: a
# misspelt word typed in the page has the dictionary's guesses at the top of
# its context menu, and choosing the first puts it in the word's place.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
[ -f /usr/share/hunspell/pt_BR.dic ] || {
  echo "SKIP: no Portuguese dictionary (hunspell-pt-br)"
  exit 77
}
# Only the languages matter here: the program shows no box of its own.
export LANGUAGE=pt_BR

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

start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
wait_for_colour "$((X + 20))" "$((Y + HEIGHT / 2))" FFFFFF 15 || fail "the text field did not show"
give_until 5 requested '^GET /__entrada' -- click_at "$((X + 200))" "$((Y + 200))" || fail "no click"
give_until 5 requested '^GET /texto\?v=programacao%20$' -- typed || fail "the typing did not reach the field"
give_until 5 requested '^GET /texto\?v=programa%C3%A7%C3%A3o' -- first_guess ||
  fail "the context menu of a misspelt word offered no guess: $(grep '^GET /texto' "$E2E_RECORD/requests.log" | tail -n 1)"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
