#!/usr/bin/env bash
# The server killed with SIGKILL while it gets ready (at the first start and
# at a restart), while it runs and while the program closes: the program
# either brings it back and keeps working, or shows one message and ends;
# it never hangs, never shows two messages, and leaves nothing behind.
# FAULT_TRIALS (default 8) trials; FAULT_SEED repeats a run.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP" E2E_CHILD=1
# A server slow to get ready leaves room to be killed while it does.
export E2E_DELAY_MS=800
trials=${FAULT_TRIALS:-8}
fault_seed

# The id of the server that has written its record since the given one.
server_other_than() {
  local before=$1 seconds=$2 pid
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    pid=$(recorded_env pid 2>/dev/null) || pid=''
    if [ -n "$pid" ] && [ "$pid" != "$before" ]; then
      echo "$pid"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# The program's windows by kind: messages are dialogs, the main window is
# a normal window; both carry the same title.
windows_of_kind() {
  local id
  for id in $(xdotool search --onlyvisible --name "$PROGRAM_TITLE" 2>/dev/null); do
    if xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1"; then
      echo "$id"
    fi
  done
  return 0
}

# After the fault, until the program has ended: a message is answered with
# Return (and then the program must end with 1), a server that came back is
# closed through the window (and then the program must end with 0). More
# than one message at a time, or 40 s without an end, fails.
see_it_through() {
  local closed=$1 deadline=$((SECONDS + 40)) messages expected=any window
  [ "$closed" = yes ] && expected=0
  while ! process_gone "$shell"; do
    if ((SECONDS >= deadline)); then
      fail "$story: the program did not end within 40 s; requests: $(tr '\n' ' ' <"$E2E_RECORD/requests.log" 2>/dev/null)"
    fi
    mapfile -t messages < <(windows_of_kind DIALOG)
    ((${#messages[@]} <= 1)) || fail "$story: ${#messages[@]} messages at once"
    if ((${#messages[@]} == 1)) && [ "$expected" = any ]; then
      answer_box "${messages[0]}" Return
      expected=1
    elif [ "$closed" = no ] && grep -qE '^GET /( |$)' "$E2E_RECORD/requests.log" 2>/dev/null; then
      window=$(windows_of_kind NORMAL | head -n 1)
      if [ -n "$window" ]; then
        close_window "$window"
        closed=yes
        expected=0
      fi
    fi
    sleep 0.1
  done
  wait_exit "$shell" 1
  [ "$expected" = any ] && expected=0
  [ "$EXIT_CODE" = "$expected" ] || fail "$story: ended with $EXIT_CODE, expected $expected"
  OUTCOME="exit code $EXIT_CODE"
  [ "$closed" = yes ] && [ "$phase" != closing ] && OUTCOME="restarted, then closed: $OUTCOME"
  [ "$EXIT_CODE" = 1 ] && OUTCOME="one message: $OUTCOME"
  return 0
}

phases=(first-readiness restart-readiness running closing)
for trial in $(seq "$trials"); do
  phase=${phases[trial % 4]}
  mark="fault-server-$FAULT_SEED-$trial"
  rm -f "$E2E_RECORD/requests.log" "$E2E_RECORD/env.json"
  start_marked "$mark"
  case $phase in
    first-readiness)
      server=$(server_other_than none 30) || fail "trial $trial: no server started"
      random_pause 1500
      ;;
    restart-readiness)
      window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "trial $trial: no window"
      request_arrives '^GET /__entrada' 30 || fail "trial $trial: the entry page did not load"
      first=$(recorded_env pid)
      server_request POST /api/reiniciar
      server=$(server_other_than "$first" 30) || fail "trial $trial: the server was not restarted"
      rm -f "$E2E_RECORD/requests.log"
      random_pause 1500
      ;;
    running)
      window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "trial $trial: no window"
      request_arrives '^GET /__entrada' 30 || fail "trial $trial: the entry page did not load"
      server=$(recorded_env pid)
      rm -f "$E2E_RECORD/requests.log"
      random_pause 2000
      ;;
    closing)
      window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "trial $trial: no window"
      request_arrives '^GET /__entrada' 30 || fail "trial $trial: the entry page did not load"
      server=$(recorded_env pid)
      rm -f "$E2E_RECORD/requests.log"
      close_window "$window"
      random_pause 600
      ;;
  esac
  story="trial $trial (server killed while $phase, after $PAUSE_MS ms)"
  kill -9 "$server" 2>/dev/null || true
  if [ "$phase" = closing ]; then see_it_through yes; else see_it_through no; fi
  left=$(marked_gone_within "$mark" 10) || fail "$story left: $left"
  echo "$story: $OUTCOME"
done
echo PASS
