#!/usr/bin/env bash
# A file a page makes itself is saved through the save dialog like any
# other download: a `download` link to a data: address, and a blob: link
# the page makes and clicks from a script without attaching it (as editors
# export). The page stays in the window; a data: link without `download`
# still does nothing.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0}a,button{display:block;width:100vw;height:33vh;border:0;background:#14151a}</style></head>
<body>
<a id="dados" download="exportado.txt" href="data:text/plain;charset=utf-8,conte%C3%BAdo%20gerado">dados</a>
<button id="blob">blob</button>
<a id="simples" href="data:text/html,<p>mostrado</p>">simples</a>
<script>
document.querySelector('#blob').addEventListener('click', () => {
  fetch('/clicou?blob');
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob(['conteúdo do blob'], {type: 'text/plain'}));
  link.download = 'blob.txt';
  link.click();
});
document.querySelector('#dados').addEventListener('click', () => fetch('/clicou?dados'));
document.querySelector('#simples').addEventListener('click', () => fetch('/clicou?simples'));
</script></body></html>
PAGE
start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((X + WIDTH / 2))
band() { echo $((Y + HEIGHT * (2 * $1 + 1) / 6)); }
wait_for_colour "$x" "$(band 0)" 14151A 15 || fail "the page did not show"

# Clicks the band, answers the save dialog with a path of our own, and
# checks what arrived there.
save_from() {
  local band=$1 target=$2 expected=$3 dialog
  give_until 5 wait_for_other_window 1 "$window" -- click_at "$x" "$(band "$band")" >/dev/null ||
    fail "no save dialog for band $band"
  dialog=$(wait_for_other_window 5 "$window") || fail "the save dialog went away"
  save_through "$dialog" "$target"
  [ "$(cat "$target")" = "$expected" ] || fail "saved from band $band: $(cat "$target")"
  wait_for_colour "$x" "$(band 0)" 14151A 5 || fail "the page was replaced"
}
save_from 0 "$E2E_DIR/dados.txt" "conteúdo gerado"
save_from 1 "$E2E_DIR/blob.txt" "conteúdo do blob"

give_until 5 requested '^GET /clicou\?simples' -- click_at "$x" "$(band 2)" || fail "the plain link was not clicked"
sleep 2
other_window "$window" >/dev/null && fail "a data: link without download opened a window"
wait_for_colour "$x" "$(band 0)" 14151A 5 || fail "a data: link without download replaced the page"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
