#!/usr/bin/env bash
# Ten starts at the same moment: exactly one instance keeps running with one
# window, the nine others hand over and end with exit code 0.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

starts=()
for _ in $(seq 10); do
  "$PROGRAM" &
  starts+=($!)
done

# Each start either ends (handing over) or becomes the one instance.
running=()
deadline=$((SECONDS + 60))
while :; do
  running=()
  for pid in "${starts[@]}"; do
    process_gone "$pid" || running+=("$pid")
  done
  ((${#running[@]} <= 1)) && break
  ((SECONDS < deadline)) || fail "${#running[@]} instances still running after 60 s"
  sleep 0.1
done
((${#running[@]} == 1)) || fail "no instance kept running"
instance=${running[0]}

for pid in "${starts[@]}"; do
  [ "$pid" = "$instance" ] && continue
  wait_exit "$pid" 1
  [ "$EXIT_CODE" = 0 ] || fail "a start that handed over ended with $EXIT_CODE"
done

window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
request_arrives '^GET /__entrada' 30 || fail "the window did not load the entry address"
sleep 1
[ "$(xdotool search --onlyvisible --name "$PROGRAM_TITLE" | wc -l)" = 1 ] || fail "not exactly one window"
kill -0 "$instance" || fail "the instance ended"

close_window "$window"
wait_exit "$instance" 15
[ "$EXIT_CODE" = 0 ] || fail "the instance did not end with 0: $EXIT_CODE"
echo PASS
