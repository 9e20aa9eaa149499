#!/usr/bin/env bash
# The program killed with SIGKILL while it starts, while it runs and while it
# closes: nothing it started survives it, its data folder holds nothing but
# what a finished run leaves, and the next start works as usual.
# FAULT_TRIALS (default 6) trials; FAULT_SEED repeats a run.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP" E2E_CHILD=1
data="$XDG_DATA_HOME/app.dorv.desktop"
trials=${FAULT_TRIALS:-6}
fault_seed

# What the program writes in its data folder is the refusal marker, the lock
# file (empty), the log folder and the log, which the server alone fills
# (this server writes nothing there), beside the web engine's own storage
# (webkit/, whatever the engine keeps): anything else, or a log with bytes
# in it, is a leftover.
data_folder_clean() {
  local extra
  extra=$(cd "$data" && find . -mindepth 1 -path ./webkit -prune -o \
    ! -path ./.migracao-recusada ! -path ./.servidor.lock ! -path ./logs ! -path ./logs/node.err.log -print)
  [ -z "$extra" ] || { echo "unexpected in the data folder: $extra"; return 1; }
  [ ! -s "$data/logs/node.err.log" ] || { echo "the log holds bytes"; return 1; }
}

phases=(starting running closing)
for trial in $(seq "$trials"); do
  phase=${phases[trial % 3]}
  mark="fault-shell-$FAULT_SEED-$trial"
  rm -f "$E2E_RECORD/requests.log"
  start_marked "$mark"
  case $phase in
    starting) random_pause 2500 ;;
    running)
      window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "trial $trial: no window"
      request_arrives '^GET /__entrada' 30 || fail "trial $trial: the entry page did not load"
      random_pause 1000
      ;;
    closing)
      window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "trial $trial: no window"
      request_arrives '^GET /__entrada' 30 || fail "trial $trial: the entry page did not load"
      close_window "$window"
      random_pause 1500
      ;;
  esac
  echo "trial $trial: killed while $phase, after $PAUSE_MS ms"
  kill -9 "$shell" 2>/dev/null || true
  wait "$shell" 2>/dev/null || true
  left=$(marked_gone_within "$mark" 10) || fail "trial $trial ($phase, $PAUSE_MS ms) left: $left"
  dirty=$(data_folder_clean) || fail "trial $trial ($phase, $PAUSE_MS ms): $dirty"
done

# The last trial's entry request must not pass for this start's.
: >"$E2E_RECORD/requests.log"
start_on_standin
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "the start after the kills ended with $EXIT_CODE"
echo PASS
