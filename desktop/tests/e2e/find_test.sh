#!/usr/bin/env bash
# Ctrl+F opens the window's find bar over a long, busy page: the word typed
# there brings the page to it, Enter and F3 go to the next place it is,
# with Shift to the one before, and Escape gives the keyboard back to the
# page. A page that takes Ctrl+F for itself keeps it, and the keys after it.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# Thousands of lines under a clock that ticks, and a rare word twice, far
# below the fold and far apart. The page tells which of the two it shows,
# when it has the keyboard and when not, and every key it gets; once
# clicked, it keeps Ctrl+F for itself.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a;color:#c9ccd6;font:15px system-ui}
#relogio{position:sticky;top:0;background:#22242c}</style></head><body>
<div id="relogio"></div><main></main><script>
const clock = document.getElementById('relogio');
setInterval(() => { clock.textContent = new Date().toISOString(); }, 100);
const main = document.querySelector('main');
const words = 'conversa servidor mensagem resposta tarefa arquivo projeto sessão registro'.split(' ');
for (let line = 0; line < 4000; line++) {
  const p = document.createElement('p');
  p.textContent = `${line}: ` + words.map((_, i) => words[(line * 7 + i * 3) % words.length]).join(' ');
  if (line === 1500 || line === 3500) {
    p.id = `lugar${line === 1500 ? 1 : 2}`;
    p.textContent += ' quixotesco';
  }
  main.append(p);
}
let shown = '';
const seen = () => {
  for (const m of [1, 2]) {
    const box = document.getElementById(`lugar${m}`).getBoundingClientRect();
    if (box.top >= 0 && box.bottom <= innerHeight && shown !== m) {
      shown = m;
      fetch(`/vista?m=${m}`);
    }
  }
};
addEventListener('scroll', seen);
addEventListener('focus', () => fetch('/foco?f=1'));
addEventListener('blur', () => fetch('/foco?f=0'));
if (document.hasFocus()) fetch('/foco?f=1');
let keep = false;
addEventListener('click', () => { keep = true; fetch('/guardando'); });
addEventListener('keydown', (event) => {
  fetch(`/tecla?k=${encodeURIComponent(event.key)}`);
  if (keep && event.ctrlKey && event.key === 'f') { event.preventDefault(); fetch('/guardou'); }
});
</script></body></html>
PAGE

# The place of the word the page shows now: 1, 2, or nothing yet.
place() {
  grep -oE '^GET /vista\?m=[12]' "$E2E_RECORD/requests.log" | tail -n 1 | cut -d= -f2
}
place_is() { [ "$(place)" = "$1" ]; }
place_known() { place_is 1 || place_is 2; }
the_other() { if [ "$1" = 1 ]; then echo 2; else echo 1; fi; }
# Whether the page has the keyboard, as it last told.
page_focused() {
  [ "$(grep -oE '^GET /foco\?f=[01]' "$E2E_RECORD/requests.log" | tail -n 1 | cut -d= -f2)" = "$1" ]
}
blurs() { grep -c '^GET /foco?f=0' "$E2E_RECORD/requests.log" || true; }
# Selects whatever the field holds and types the word over it.
type_word() {
  press_on "$window" ctrl+a
  xdotool type --delay 30 "$1"
}

start_on_standin
request_arrives '^GET /foco\?f=1' 30 || fail "the page never had the keyboard"
[ -z "$(place)" ] || fail "the page showed the word before any search: place $(place)"

# Ctrl+F takes the keyboard to the bar; the word typed there goes to the
# bar, not to the page, and brings one of its places into view.
give_until 5 page_focused 0 -- press_on "$window" ctrl+f || fail "ctrl+f took nothing from the page"
give_until 5 place_known -- type_word quixotesco || fail "typing the word in the bar brought the page nowhere"
requested '^GET /tecla\?k=q' && fail "the word typed in the bar reached the page"
first=$(place)
second=$(the_other "$first")

# keys          the place shown afterwards
while read -r keys expected; do
  want=$([ "$expected" = first ] && echo "$first" || echo "$second")
  give_until 5 place_is "$want" -- press_on "$window" "$keys" ||
    fail "$keys: the page shows place $(place), expected the $expected ($want)"
done <<'CASES'
Return second
shift+Return first
Return second
Return first
F3 second
shift+F3 first
CASES

# Escape closes the bar: the page has the keyboard again, and a key typed
# now is the page's.
give_until 5 page_focused 1 -- press_on "$window" Escape || fail "escape did not give the keyboard back to the page"
give_until 5 requested '^GET /tecla\?k=x' -- press_on "$window" x || fail "a key after escape did not reach the page"

# With the bar closed, F3 is the page's alone.
before=$(place)
give_until 5 requested '^GET /tecla\?k=F3' -- press_on "$window" F3 || fail "the page did not get F3"
sleep 1
place_is "$before" || fail "F3 with the bar closed moved the page to place $(place)"

# The page takes Ctrl+F for itself: it hears it, keeps the keyboard, and
# the letters after it are its own.
give_until 5 requested '^GET /guardando' -- click_at 960 600 || fail "the page did not hear the click"
blurred=$(blurs)
give_until 5 requested '^GET /guardou' -- press_on "$window" ctrl+f || fail "the page did not hear ctrl+f"
give_until 5 requested '^GET /tecla\?k=z' -- press_on "$window" z || fail "a key after the page's own ctrl+f did not reach it"
[ "$(blurs)" = "$blurred" ] || fail "the page kept ctrl+f, yet the bar took the keyboard"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
