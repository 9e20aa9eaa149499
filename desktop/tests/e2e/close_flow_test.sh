#!/usr/bin/env bash
# Closing the window asks the server what would be lost and the user whether
# to lose it; No keeps everything, Yes stops the server and ends the program.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

start_on_standin
server=$(recorded_env pid)
echo '{"ativos":2,"naoSalvos":1}' >"$E2E_RECORD/atividade.json"

# Two close requests in a row, by keyboard and by mouse, give one question.
close_window "$window"
click_close_button "$window"
dialog=$(wait_for_dialog "$window" 15) || fail "no question after closing"
request_arrives '^GET /api/atividade token$' 5 || fail "the activity query did not carry the token"
sleep 1
[ "$(dialogs_open "$window")" = 1 ] || fail "more than one question: $(dialogs_open "$window")"

answer_box "$dialog" Escape
sleep 0.5
kill -0 "$shell" 2>/dev/null || fail "answering No ended the program"
process_gone "$server" && fail "answering No stopped the server"
grep -q '^POST /api/encerrar' "$E2E_RECORD/requests.log" && fail "answering No asked the server to stop"

close_window "$window"
dialog=$(wait_for_dialog "$window" 15) || fail "no question after closing again"
answer_box "$dialog" alt+y
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after Yes: $EXIT_CODE"
grep -q '^POST /api/encerrar token$' "$E2E_RECORD/requests.log" || fail "the server was not asked to stop"
gone_within "$server" 5 || fail "the server outlived the program"
echo PASS
