#!/usr/bin/env bash
# The server's own pages may show desktop notifications; a sandboxed frame of
# theirs (an opaque origin) may not. A notification reaches the desktop's
# notification service with the page's title and text; while another window
# is in front the program's window asks for attention, and when the person
# clicks the notification the page's onclick runs and the window comes up
# with the keyboard in the page. The service is the test's own, on a
# session bus of the test's own.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# A session bus that starts no service of the system's on demand: only the
# test's own service is on it.
cat >"$E2E_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$E2E_DIR/bus</listen>
  <policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy>
</busconfig>
CONF
SERVICE="$DORV_TEST_FIXTURES/notification_service.py"
dbus-daemon --config-file="$E2E_DIR/bus.conf" --nofork --nopidfile --print-address=3 3>"$E2E_DIR/bus.address" &
wait_until 15 grep -q . "$E2E_DIR/bus.address" || fail "the session bus did not start"
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$E2E_DIR/bus.address")
export DBUS_SESSION_BUS_ADDRESS
/usr/bin/python3 "$SERVICE" serve "$E2E_DIR" &
wait_until 15 test -s "$E2E_DIR/ready" || fail "the notification service did not take its name"

# The engine grants a request only as the person acts (a click, a key), as
# browsers do. The page asks on a click in its top third; the two sandboxed
# frames of it below, one of its own address (the same page, told by its
# query) and one of srcdoc, each on a click in its own third, and tell the
# page, which tells the server. Once granted, the page makes its
# notification when the window loses the keyboard.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>html,body{height:100%;margin:0;background:#14151a}
iframe{position:fixed;left:0;width:100vw;height:33vh;border:0}#proprio{top:33vh}#srcdoc{top:66vh}</style>
</head><body><script>
const ask = () => typeof Notification === 'undefined' ? Promise.resolve('absent')
  : Notification.requestPermission().catch((e) => `error:${e.name}`);
if (location.search === '?quadro') {
  parent.postMessage('proprio=pronto', '*');
  addEventListener('click', () => ask().then((answer) => parent.postMessage(`proprio=${answer}`, '*')));
} else {
  addEventListener('message', (event) => fetch(`/quadro?${event.data}`));
  let granted = false;
  let shown = false;
  addEventListener('click', () => ask().then((answer) => {
    granted = answer === 'granted';
    fetch(`/permissao?${answer}`);
  }));
  document.body.insertAdjacentHTML('beforeend',
    '<iframe id="proprio" sandbox="allow-scripts" src="/__entrada?quadro"></iframe>' +
    `<iframe id="srcdoc" sandbox="allow-scripts" srcdoc="<script>const ask = ${ask};
      parent.postMessage('srcdoc=pronto', '*');
      addEventListener('click', () => ask().then((a) => parent.postMessage('srcdoc=' + a, '*')));</scr` +
    'ipt>"></iframe>');
  addEventListener('blur', () => {
    if (!granted || shown) return;
    shown = true;
    const notification = new Notification('Conversa concluída', { body: 'A resposta de Ana chegou.' });
    notification.onclick = () => fetch('/clicada');
  });
  addEventListener('keydown', (event) => fetch(`/tecla?${event.key}`));
}
</script></body></html>
PAGE

start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
# The frames first: the page's own click comes last, so that the page has
# the keyboard when the window loses it.
for frame in proprio:3 srcdoc:5; do
  name=${frame%:*} sixth=${frame#*:}
  request_arrives "^GET /quadro\\?$name=pronto" 30 || fail "the $name frame did not load"
  give_until 5 requested "^GET /quadro\\?$name=(granted|denied|default|absent|error)" -- \
    click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT * sixth / 6))" ||
    fail "the $name frame's request for permission was not answered"
  requested "^GET /quadro\\?$name=denied" ||
    fail "a sandboxed frame was not denied: $(grep "/quadro?$name" "$E2E_RECORD/requests.log")"
done
give_until 5 requested '^GET /permissao' -- click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT / 6))" ||
  fail "the page's request for permission was not answered"
requested '^GET /permissao\?granted' || fail "the server's page was not granted: $(grep /permissao "$E2E_RECORD/requests.log")"

# Another window in front: the page loses the keyboard and notifies.
LC_ALL=C xmessage -name outra -title outra 'outra janela' &
other=$(wait_for_window '^outra$' 30) || fail "the other window did not appear"
give_until 5 test -s "$E2E_DIR/notifications" -- xdotool windowactivate --sync "$other" ||
  fail "no notification reached the service"
notification=$(head -n 1 "$E2E_DIR/notifications")
field() { /usr/bin/python3 -c 'import json, sys; print(json.loads(sys.argv[1])[sys.argv[2]])' "$notification" "$1"; }
[ "$(field summary)" = "Conversa concluída" ] || fail "the notification's title: $notification"
[ "$(field body)" = "A resposta de Ana chegou." ] || fail "the notification's text: $notification"

# The urgency hint is bit 8 of WM_HINTS' flags.
urgent() {
  local flags
  flags=$(xprop -id "$window" -notype -f WM_HINTS 32i ' $0' WM_HINTS 2>/dev/null | awk '{print $2}')
  [ -n "$flags" ] && (((flags & 256) != 0))
}
not_urgent() { ! urgent; }
wait_until 10 urgent || fail "the window did not ask for attention: $(xprop -id "$window" WM_HINTS)"
window_active "$other" || fail "the other window is no longer in front"

# The person clicks the notification.
/usr/bin/python3 "$SERVICE" activate "$(field id)" || fail "the service did not emit the click"
request_arrives '^GET /clicada' 15 || fail "the page's onclick did not run"
wait_until 15 window_active "$window" || fail "the window did not come up: $(xdotool getactivewindow) is active"
wait_until 10 not_urgent || fail "the window still asks for attention"
give_until 5 requested '^GET /tecla\?k' -- xdotool key k || fail "the page did not get the keyboard"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
