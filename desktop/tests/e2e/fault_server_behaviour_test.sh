#!/usr/bin/env bash
# Servers that misbehave toward the program: one that takes the control
# connections and never reads or answers them, one that answers them a byte
# at a time, and one that floods its output and error streams. The window
# stays responsive meanwhile and the close flow still ends the program with
# 0, leaving nothing behind.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

# The window answers the window system while the close flow waits: minimized,
# it comes back when a second instance asks the running instance for it, which
# only the UI thread can do.
window_responds() {
  minimize "$window"
  timeout 30 "$PROGRAM" || return 1
  wait_until 10 window_shown "$window"
}

# name | server switches | what the close flow meets
cases=(
  "deaf|E2E_DEAF=1|no answer: no question"
  "trickle|E2E_TRICKLE_MS=15|a question, answered Yes"
  "flood|E2E_FLOOD_MB=20|a question, answered Yes"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name switches expected <<<"$entry"
  rm -f "$E2E_RECORD/requests.log"
  echo '{"ativos":2,"naoSalvos":0}' >"$E2E_RECORD/atividade.json"
  mark="fault-behaviour-$name"
  env $switches E2E_TRIAL="$mark" "$PROGRAM" &
  shell=$!
  window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "$name: no window"
  request_arrives '^GET /__entrada' 30 || fail "$name: the entry page did not load"
  rss_before=$(awk '/VmRSS/ {print $2}' "/proc/$shell/status")

  close_window "$window"
  # The deaf server records nothing: it reads nothing.
  if [ "$name" != deaf ]; then request_arrives '^GET /api/atividade' 10 || fail "$name: no activity query"; fi
  window_responds || fail "$name: the window did not respond while the close flow ran"
  case $name in
    deaf)
      wait_exit "$shell" 20
      [ "$(dialogs_open "$window")" = 0 ] || fail "$name: a question was shown"
      ;;
    *)
      dialog=$(wait_for_dialog "$window" 20) || fail "$name: no question"
      [ "$(dialogs_open "$window")" = 1 ] || fail "$name: more than one question"
      rss_after=$(awk '/VmRSS/ {print $2}' "/proc/$shell/status")
      # The output is drained, not kept.
      ((rss_after - rss_before < 64 * 1024)) || fail "$name: the program grew by $((rss_after - rss_before)) KiB"
      answer_box "$dialog" alt+y
      wait_exit "$shell" 20
      ;;
  esac
  [ "$EXIT_CODE" = 0 ] || fail "$name: exit code after closing: $EXIT_CODE"
  left=$(marked_gone_within "$mark" 10) || fail "$name left: $left"
  echo "$name: $expected, exit code 0"
done
echo PASS
