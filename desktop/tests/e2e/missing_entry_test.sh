#!/usr/bin/env bash
# Without the server's entry script the program shows one error message and,
# once it is dismissed, ends with exit code 1, leaving no process behind. The
# web engine started early, while the checks ran: it shows no window of its
# own beside the message, and its processes end with the program. Its
# storage is below the data folder, the user's alone, as on Windows; nothing
# of the server's is made there before the server's own steps.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin --fresh-data
mkdir -p "$E2E_DIR/empty"
export DORV_APP_DIR="$E2E_DIR/empty"

engine_running() {
  local pid names=''
  for pid in $(descendants "$shell"); do names="$names $(cat /proc/"$pid"/comm 2>/dev/null)"; done
  [[ $names == *WebKitWebProces* && $names == *WebKitNetworkPr* ]]
}

"$PROGRAM" &
shell=$!
dialog=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no error message appeared"
wait_until 10 engine_running || fail "the web engine did not start while the checks ran"
children=$(descendants "$shell")
kill -0 "$shell" || fail "the program ended before the message was answered"
shown=$(xdotool search --onlyvisible --pid "$shell" 2>/dev/null | wc -l)
[ "$shown" = 1 ] || fail "$shown windows shown beside nothing but the message"

answer_box "$dialog" Return
wait_exit "$shell" 15
[ "$EXIT_CODE" = 1 ] || fail "exit code after the error message: $EXIT_CODE"
for pid in $children; do gone_within "$pid" 5 || fail "process $pid left behind"; done
data="$XDG_DATA_HOME/app.dorv.desktop"
held=$(ls -A "$data" 2>&1 || true)
[ "$held" = webkit ] || fail "the data folder holds: $held"
modes=$(stat -c %a "$data" "$data/webkit" | xargs)
[ "$modes" = "700 700" ] || fail "the engine's storage is open to others: $modes"
echo PASS
