#!/usr/bin/env bash
# A server that asks for a restart comes back on the same port with an entry
# ticket of its own, which the page presents before it loads the root page;
# a window whose page process died loads the root page too. Closing with
# nothing to lose asks nothing.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

start_on_standin
first=$(recorded_env pid)
first_ticket=$(recorded_env env.DORV_BOOTSTRAP_TICKET)
port=$(cat "$E2E_RECORD/port")

server_request POST /api/reiniciar
request_arrives '^GET /( |$)' 30 || fail "the window did not reload the root page"
second=$(recorded_env pid)
[ "$second" != "$first" ] || fail "the server was not restarted"
[ "$(recorded_env env.DORV_PORT)" = "$port" ] || fail "restart port: $(recorded_env env.DORV_PORT)"
ticket=$(recorded_env env.DORV_BOOTSTRAP_TICKET)
[[ "$ticket" =~ ^[0-9a-f]{64}$ && "$ticket" != "$first_ticket" ]] ||
  fail "the restarted server's ticket: '$ticket' (the first: '$first_ticket')"
requested "^GET /__entrada\\?k=$ticket" || fail "the page did not present the new ticket before the root page"

: >"$E2E_RECORD/requests.log"
kill_page_processes
request_arrives '^GET /$' 30 || fail "the window did not reload after its page process died"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
[ "$(dialogs_open "$window")" = 0 ] || fail "a question was shown with nothing to lose"
gone_within "$second" 5 || fail "the server outlived the program"
echo PASS
