#!/usr/bin/env bash
# The Windows program's first run under Wine, in a real X window with
# openbox: the one-time import question (answered No, which is remembered in
# the data folder), the server starts, the real loader finds no runtime, so
# the window cannot be built, a message says so, the server ends with the
# program (exit 1); a second instance meanwhile hands over and ends with 0.
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
program_story_begin first-run
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

windows_start "$bin/dorv-desktop.exe"
first=$WINDOWS_STARTED
answer n
wait_until 10 test -e "$local_data/.migracao-recusada" || fail "the refusal was not remembered in $local_data"
wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "no message about the window"
[ -s "$work/record.txt" ] || fail "the server was not started before the window"
second=0
WINDOWS_TIMEOUT=30 windows_run "$bin/dorv-desktop.exe" || second=$?
[ "$second" = 0 ] || fail "second instance: exit code $second, expected 0"
answer_and_wait "$first"
[ "$code" = 1 ] || fail "failed window: exit code $code, expected 1"
# Closing the job ended the server with the program.
wait_until 5 own_standin_server_gone || fail "the server outlived the program"
echo "ok"
