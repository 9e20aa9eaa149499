#!/usr/bin/env bash
# A server that never gets ready and writes without line feeds, a runaway log
# of up to 10 GiB: the program reads it as it streams past and keeps none of
# it, so its peak resident memory stays within 64 MiB of its peak in the same
# start with a server that writes nothing; in both, once the readiness limit
# (15 s) has passed, the server is ended, one message says so, and the
# program ends with 1 once it is answered, leaving nothing behind.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

# Set by each case: the peak (VmHWM, KiB) and how much the server wrote (MiB).
peak=0
flooded=0

start_unready() {
  local name=$1 megabytes=$2
  rm -f "$E2E_RECORD/env.json" "$E2E_RECORD/flooded"
  local mark="fault-unready-$name" started=$SECONDS
  E2E_NEVER_READY_MB=$megabytes start_marked "$mark"
  dialog=$(wait_for_window "$PROGRAM_TITLE" 90) || fail "$name: no message appeared"
  xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q DIALOG || fail "$name: a window, not a message"
  [ -e "$E2E_RECORD/env.json" ] || fail "$name: no server was started"
  ((SECONDS - started >= 15)) || fail "$name: a message before the readiness limit"
  server=$(recorded_env pid)
  gone_within "$server" 10 || fail "$name: the server was not ended"
  sleep 0.5
  [ "$(dialogs_open none)" = 1 ] || fail "$name: $(dialogs_open none) windows instead of one message"
  peak=$(awk '/VmHWM/ {print $2}' "/proc/$shell/status")
  flooded=$(cat "$E2E_RECORD/flooded" 2>/dev/null || echo 0)
  answer_box "$dialog" Return
  wait_exit "$shell" 15
  [ "$EXIT_CODE" = 1 ] || fail "$name: exit code after the message: $EXIT_CODE"
  left=$(marked_gone_within "$mark" 10) || fail "$name left: $left"
}

start_unready quiet 0
quiet_peak=$peak
echo "quiet: one message, exit code 1, peak $((quiet_peak / 1024)) MiB"

start_unready flood 10240
# A program that kept the line would have grown by what it read: the bound
# means something only once the server wrote well past it.
((flooded >= 256)) || fail "flood: the server wrote only $flooded MiB"
((peak - quiet_peak < 64 * 1024)) || fail "flood: peak $((peak / 1024)) MiB against $((quiet_peak / 1024)) MiB"
echo "flood: $flooded MiB written, one message, exit code 1, peak $((peak / 1024)) MiB"
echo PASS
