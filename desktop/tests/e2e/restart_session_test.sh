#!/usr/bin/env bash
# A restart gives the server a session of its own: the page renews its
# session through the new launch's entry ticket before it goes to the root
# page, so that a person who keeps the page at that reload keeps a page
# whose next request works, and a cookie caught while the port was free is
# worth nothing. A program of another user's that takes the port in the
# restart's gap hears no token: the close flow it catches goes on as for a
# server that cannot answer.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# -- The stand-in server with sessions: a guarded page kept at the reload
# still saves.
export E2E_SESSION=1
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a}textarea{width:100vw;height:100vh}</style></head>
<body><textarea autofocus></textarea>
<script>
const field = document.querySelector('textarea');
field.addEventListener('input', () => fetch(`/salvar?n=${field.value.length}`));
addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });
field.focus();
requestAnimationFrame(() => fetch('/pronta'));
</script></body></html>
PAGE
start_on_standin
request_arrives '^GET /pronta' 60 || fail "the page never became ready for keys"
saves() { grep -c '^GET /salvar' "$E2E_RECORD/requests.log" 2>/dev/null || true; }
saved_more_than() { (($(saves) > $1)); }
give_until 5 saved_more_than 0 -- press_on "$window" a || fail "the page did not take a key"
first_ticket=$(recorded_env env.DORV_BOOTSTRAP_TICKET)

server_request POST /api/reiniciar
box=$(wait_for_dialog "$window" 30) || fail "no leave-page question at the reload after the restart"
ticket=$(recorded_env env.DORV_BOOTSTRAP_TICKET)
[ "$ticket" != "$first_ticket" ] || fail "the restarted server got the first launch's ticket"
requested "^GET /__entrada\\?k=$ticket" || fail "the page did not present the new launch's ticket"
answer_box "$box" alt+n
before=$(saves)
give_until 5 saved_more_than "$before" -- press_on "$window" b || fail "the kept page did not take a key"
grep '^GET /salvar' "$E2E_RECORD/requests.log" | tail -n 1 | grep -q ' session$' ||
  fail "the kept page's save went without the new session: $(grep '^GET /salvar' "$E2E_RECORD/requests.log" | tail -n 1)"
close_window "$window"
box=$(wait_for_dialog "$window" 30) || fail "no question on close"
answer_box "$box" alt+y
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after the first run: $EXIT_CODE"
unset E2E_SESSION

# -- The reference server: its root page needs the session.
export DORV_APP_DIR="$DORV_REPO"
log="$XDG_DATA_HOME/app.dorv.desktop/logs/node.err.log"
"$PROGRAM" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
logged() { grep -qE "$1" "$log" 2>/dev/null; }
wait_until 30 logged '^.*GET / 200' || fail "the reference server's page did not load"
port=$(sed -n 's/.*ouvindo em 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$log" | tail -n 1)
reference_server() {
  local pid
  for pid in $(descendants "$shell"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'src/backend/server\.mjs' && echo "$pid"
  done
}
server=$(reference_server)
[ -n "$server" ] && [ -n "$port" ] || fail "no reference server found (port '$port')"
token=$(tr '\0' '\n' <"/proc/$server/environ" | sed -n 's/^DORV_TOKEN=//p')
restart_server() {
  node -e 'fetch(`http://127.0.0.1:${process.argv[1]}/api/reiniciar`, {method: "POST", headers: {"X-Dorv-Token": process.argv[2]}}).then(r => r.text(), () => {})' \
    "$port" "$token"
}
# The log begins anew with each launch.
restarted() { [ -n "$(reference_server)" ] && [ "$(reference_server)" != "$server" ]; }
restart_server
wait_until 30 restarted || fail "the reference server did not restart"
wait_until 30 logged 'GET / 200' ||
  fail "after the restart the root page did not open with the new session: $(tail -n 5 "$log")"
logged 'GET /__entrada 303' || fail "the new ticket was not presented"
logged 'GET / 403' && fail "the page went to the root page without the new session"

# -- Another user takes the port in the next restart's gap: a close then
# sends it no token, and the program still ends with 0.
if [ "$(id -u)" != 0 ]; then
  echo "SKIP (the rest): another local user needs root"
  close_window "$window"
  wait_exit "$shell" 15
  exit 77
fi
chmod 777 "$E2E_DIR"
setpriv --reuid=65534 --regid=65534 --clear-groups \
  node "$DORV_TEST_FIXTURES/port_taker.mjs" "$port" "$E2E_DIR/stranger.log" "$E2E_DIR/stranger.ready" &
server=$(reference_server)
token=$(tr '\0' '\n' <"/proc/$server/environ" | sed -n 's/^DORV_TOKEN=//p')
restart_server
wait_until 30 test -e "$E2E_DIR/stranger.ready" || fail "the other user never got the port"
close_window "$window"
wait_exit "$shell" 30
[ "$EXIT_CODE" = 0 ] || fail "exit code after a close in the gap: $EXIT_CODE"
grep -q CONNECTION "$E2E_DIR/stranger.log" || fail "the close did not reach the other user's program at all"
if grep -qi 'x-dorv-token' "$E2E_DIR/stranger.log"; then
  fail "the token reached the other user's program: $(grep -i 'x-dorv-token' "$E2E_DIR/stranger.log")"
fi
echo PASS
