#!/usr/bin/env bash
# Ctrl with =, +, - and 0, and Ctrl with the wheel, zoom the page; a page
# that takes Ctrl+= for itself keeps it. The page tells its width in CSS
# pixels, which shrinks as the zoom grows.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# A click on the page makes it keep Ctrl+= for itself from then on.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>html,body{height:100%;margin:0;background:#14151a}</style></head><body><script>
const report = () => fetch(`/largura?w=${innerWidth}`);
addEventListener('resize', report);
report();
let keep = false;
addEventListener('click', () => { keep = true; fetch('/guardando'); });
addEventListener('keydown', (event) => {
  if (keep && event.ctrlKey && event.key === '=') { event.preventDefault(); fetch('/tecla'); }
});
</script></body></html>
PAGE

width() {
  grep -oE '^GET /largura\?w=[0-9]+' "$E2E_RECORD/requests.log" | tail -n 1 | cut -d= -f2
}
reports() {
  grep -c '^GET /largura' "$E2E_RECORD/requests.log"
}
# True when the page's width is, against its own width, as the word says.
width_is() {
  local now
  now=$(width)
  case $1 in
    narrower) ((now < own)) ;;
    wider) ((now > own)) ;;
    own) ((now == own)) ;;
  esac
}
start_on_standin
request_arrives '^GET /largura' 30 || fail "the page did not tell its width"
own=$(width)

# keys            the page afterwards
while read -r keys expected; do
  give_until 5 width_is "$expected" -- press_on "$window" "$keys" ||
    fail "$keys: the page is $(width) wide, its own width is $own, expected $expected"
  give_until 5 width_is own -- press_on "$window" ctrl+0 || fail "ctrl+0 did not bring the page back after $keys"
done <<'CASES'
ctrl+equal narrower
ctrl+plus narrower
ctrl+KP_Add narrower
ctrl+minus wider
ctrl+KP_Subtract wider
CASES

# Ctrl with the wheel over the page: up zooms in, down out. A notch given
# again when the first is slow only zooms further the same way.
eval "$(xdotool getwindowgeometry --shell "$window")"
ctrl_wheel() {
  window_shown "$window" || return 0
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" keydown ctrl click "$1" keyup ctrl
}
give_until 5 width_is narrower -- ctrl_wheel 4 || fail "ctrl+wheel up did not zoom in"
give_until 5 width_is own -- press_on "$window" ctrl+0 || fail "ctrl+0 did not bring the page back after the wheel"
give_until 5 width_is wider -- ctrl_wheel 5 || fail "ctrl+wheel down did not zoom out"
give_until 5 width_is own -- press_on "$window" ctrl+0 || fail "ctrl+0 did not bring the page back after the wheel"

# Each step takes the page one level further, and back.
give_until 5 width_is narrower -- press_on "$window" ctrl+equal || fail "ctrl+equal did nothing"
give_until 5 width_is own -- press_on "$window" ctrl+minus || fail "ctrl+minus did not undo ctrl+equal"

# The page takes Ctrl+= for itself: it hears it and the zoom stays.
give_until 5 requested '^GET /guardando' -- click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" ||
  fail "the page did not hear the click"
before=$(reports)
give_until 5 requested '^GET /tecla' -- press_on "$window" ctrl+equal || fail "the page did not hear ctrl+equal"
sleep 2
[ "$(reports)" = "$before" ] && width_is own || fail "the page kept ctrl+equal, yet it was zoomed to $(width) from $own"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
