#!/usr/bin/env bash
# A server that dies right after announcing that it is ready, before the
# window has loaded its page: the window shows the failure until the server
# is back, then the restarted server's root page; closing ends with 0.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP" E2E_EXIT_ONCE="$E2E_DIR/exited-once"

"$PROGRAM" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
request_arrives '^GET /( |$)' 30 || fail "the window did not load the restarted server's root page"
[ -e "$E2E_EXIT_ONCE" ] || fail "the first server did not exit early"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
