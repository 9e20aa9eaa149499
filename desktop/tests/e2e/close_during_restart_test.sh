#!/usr/bin/env bash
# Close requests that arrive while the server restarts, at several moments
# of the restart (its pause, its start, its readiness, the reload): the
# program ends with 0, shows at most one question, and leaves nothing.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"
# A restart slow to get ready leaves room for the close to land inside it.
export E2E_DELAY_MS=700
echo '{"ativos":1,"naoSalvos":0}' >"$E2E_RECORD/atividade.json"

for delay in 0 0.5 0.9 1.4 2.5; do
  mark="close-during-restart-$delay"
  rm -f "$E2E_RECORD/requests.log"
  start_marked "$mark"
  window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "close at $delay s: no window"
  request_arrives '^GET /__entrada' 30 || fail "close at $delay s: the entry page did not load"
  server_request POST /api/reiniciar
  sleep "$delay"
  close_window "$window"
  # A question comes only when the restarted server answered the query.
  deadline=$((SECONDS + 20))
  answered=no
  while ! process_gone "$shell"; do
    ((SECONDS < deadline)) || fail "close at $delay s: the program did not end within 20 s"
    count=$(dialogs_open "$window")
    ((count <= 1)) || fail "close at $delay s: $count questions"
    if ((count == 1)) && [ "$answered" = no ]; then
      dialog=$(wait_for_dialog "$window" 1) || continue
      answer_box "$dialog" alt+y
      answered=yes
    fi
    sleep 0.1
  done
  wait_exit "$shell" 1
  [ "$EXIT_CODE" = 0 ] || fail "close at $delay s: exit code $EXIT_CODE"
  left=$(marked_gone_within "$mark" 10) || fail "close at $delay s left: $left"
  echo "close $delay s after the restart request: exit code 0, question answered: $answered"
done
echo PASS
