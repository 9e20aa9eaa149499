#!/usr/bin/env bash
# A data folder on a full disk or a read-only mount: the program shows the
# launch's error in a message and ends with 1 once it is answered; it does
# not crash, and no server is left running.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
trap 'status=$?; unmount_all; (exit "$status"); e2e_end' EXIT
export DORV_APP_DIR="$E2E_APP"
data="$XDG_DATA_HOME/app.dorv.desktop"

# Each case prepares the data folder as a mount of its own.
full_without_log_folder() {
  mount_or_skip "$data" size=64k,nr_inodes=16
  : >"$data/.migracao-recusada"
  local n=0
  while : 2>/dev/null >"$data/filler-$n"; do n=$((n + 1)); done
  dd if=/dev/zero of="$data/filler-blocks" bs=4k 2>/dev/null || true
}
full_with_log_folder() {
  mount_or_skip "$data" size=64k,nr_inodes=16
  : >"$data/.migracao-recusada"
  mkdir "$data/logs"
  local n=0
  while : 2>/dev/null >"$data/filler-$n"; do n=$((n + 1)); done
  dd if=/dev/zero of="$data/filler-blocks" bs=4k 2>/dev/null || true
}
read_only_without_log_folder() {
  mount_or_skip "$data" size=64k
  : >"$data/.migracao-recusada"
  mount -o remount,ro "$data"
}
read_only_with_log_folder() {
  mount_or_skip "$data" size=64k
  : >"$data/.migracao-recusada"
  mkdir "$data/logs"
  : >"$data/logs/node.err.log"
  mount -o remount,ro "$data"
}

for case in full_without_log_folder full_with_log_folder read_only_without_log_folder read_only_with_log_folder; do
  rm -f "$E2E_RECORD/env.json"
  "$case"
  mark="fault-disk-$case"
  start_marked "$mark"
  dialog=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "$case: no message appeared"
  xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q DIALOG || fail "$case: a window, not a message"
  [ ! -e "$E2E_RECORD/env.json" ] || fail "$case: a server was started"
  sleep 0.5
  [ "$(dialogs_open none)" = 1 ] || fail "$case: $(dialogs_open none) windows instead of one message"
  answer_box "$dialog" Return
  wait_exit "$shell" 15
  [ "$EXIT_CODE" = 1 ] || fail "$case: exit code after the message: $EXIT_CODE"
  left=$(marked_gone_within "$mark" 10) || fail "$case left: $left"
  unmount_all
  echo "$case: one message, exit code 1"
done
echo PASS
