#!/usr/bin/env bash
# The window stays on its own server's pages: other addresses go to the
# desktop's browser (here a recorder), and no page gets a second window.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# The desktop's default browser, replaced by a recorder of what it is given.
opened="$E2E_DIR/opened"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '#!/bin/sh\necho "$1" >>%s\n' "$opened" >"$E2E_DIR/recorder"
chmod +x "$E2E_DIR/recorder"
cat >"$XDG_DATA_HOME/applications/recorder.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Recorder
Exec=$E2E_DIR/recorder %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
DESKTOP
printf '[Default Applications]\nx-scheme-handler/http=recorder.desktop\nx-scheme-handler/https=recorder.desktop\n' \
  >"$XDG_CONFIG_HOME/mimeapps.list"

# Left half: a link with target=_blank; right half: a button that opens two
# windows. After both clicks the page goes elsewhere by itself.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;display:flex;height:100vh;background:#14151a}a,button{flex:1}</style></head>
<body><a target="_blank" href="https://example.com/alvo">alvo</a>
<button onclick="window.open('https://example.com/janela'); window.open('/nav/propria'); go()">abrir</button>
<script>
function go() {
  const steps = [
    () => { location.href = `http://localhost:${location.port}/nav/localhost`; },
    () => { location.href = 'https://example.com/externo'; },
    () => { location.href = 'mailto:alguem@example.com'; },
    // An own address the strict URL grammar refuses: a stray '%' and an
    // escaped byte that is not UTF-8.
    () => { location.href = '/nav/chegou?q=100%&x=%FF'; },
  ];
  steps.forEach((step, i) => setTimeout(step, 400 * (i + 1)));
}
</script></body></html>
PAGE

start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
wait_for_colour "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))" 14151A 15 || fail "the page did not show"
give_until 5 grep -qxF https://example.com/alvo "$opened" -- click_at "$((X + WIDTH / 4))" "$((Y + HEIGHT / 2))" ||
  fail "the link with a target did not reach the browser"
give_until 5 grep -qxF https://example.com/janela "$opened" -- click_at "$((X + 3 * WIDTH / 4))" "$((Y + HEIGHT / 2))" ||
  fail "the button did not open its windows"
request_arrives '^GET /nav/chegou' 30 || fail "a navigation to the server's own page did not load"
grep -qF 'GET /nav/chegou?q=100%&x=%FF' "$E2E_RECORD/requests.log" || fail "the odd own address changed on the way"

for address in https://example.com/alvo https://example.com/janela \
  "http://localhost:$(cat "$E2E_RECORD/port")/nav/localhost" https://example.com/externo; do
  grep -qxF "$address" "$opened" 2>/dev/null || fail "not handed to the browser: $address ($(cat "$opened" 2>/dev/null))"
done
[ "$(wc -l <"$opened")" = 4 ] || fail "the browser got more than it should: $(cat "$opened")"
grep -qE '/nav/(propria|localhost)' "$E2E_RECORD/requests.log" && fail "the window loaded what it should not"
[ "$(xdotool search --onlyvisible --name '.' 2>/dev/null | while read -r id; do
  xdotool getwindowpid "$id" 2>/dev/null; done | grep -cx "$shell")" = 1 ] || fail "the program has more than one window"

# The page process dies on that odd address: the window still finds its way
# back to the server's root page.
: >"$E2E_RECORD/requests.log"
kill_page_processes
request_arrives '^GET /( |$)' 30 || fail "the window did not reload after its page process died on an odd address"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
