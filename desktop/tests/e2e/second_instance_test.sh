#!/usr/bin/env bash
# A second instance hands over to the running instance and ends with exit code 0:
# during the first one's startup it changes nothing; later it brings the
# first one's window back.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP" E2E_DELAY_MS=3000

"$PROGRAM" &
first=$!
wait_until 30 test -s "$E2E_RECORD/env.json" || fail "the first start launched no server"

"$PROGRAM" --ignored-argument &
early=$!
wait_exit "$early" 12
[ "$EXIT_CODE" = 0 ] || fail "a second instance during startup did not end with 0: $EXIT_CODE"
kill -0 "$first" || fail "the first instance ended"

window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
[ "$(wait_for_window "$PROGRAM_TITLE" 1 | wc -l)" = 1 ] || fail "more than one window"
minimize "$window"

"$PROGRAM" &
later=$!
wait_exit "$later" 12
[ "$EXIT_CODE" = 0 ] || fail "a second instance did not end with 0: $EXIT_CODE"
wait_until 10 window_active "$window" || fail "the first window was not brought forward"
[ "$(xdotool search --onlyvisible --name "$PROGRAM_TITLE" | wc -l)" = 1 ] || fail "not exactly one window"

close_window "$window"
wait_exit "$first" 15
[ "$EXIT_CODE" = 0 ] || fail "the first instance did not end with 0: $EXIT_CODE"
echo PASS
