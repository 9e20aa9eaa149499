#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, on a
# stand-in for a web view runtime older than the SDK, whose web view has no
# ICoreWebView2_22 (STANDIN_WEBVIEW2_NEWEST=21), with real Node.js for
# Windows running the fixture server: the program asks for that interface,
# goes without it, filters the own origin through the deprecated call, the
# only one such a runtime has, serves its page there, and closes with 0.
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
standin_story_begin older-runtime
: >"$local_data/.migracao-recusada"
standin_record_begin
export STANDIN_WEBVIEW2_NEWEST=21

windows_start "$work/standin/dorv-desktop.exe"
program=$WINDOWS_STARTED
wait_until 60 grep -q '^navigate http://127\.0\.0\.1:[0-9]*/__entrada?' "$record" ||
  fail "the entry address was not loaded"
main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
grep -qxF 'interface_refused ICoreWebView2_22' "$record" || fail "the program did not ask for ICoreWebView2_22"
grep -qxF 'filter https://dorv.invalid/* all' "$record" || fail "the own origin was not filtered through the deprecated call"
! grep -q '^filter .* sources=' "$record" || fail "a call the runtime does not have was made"
standin_command resource https://dorv.invalid/index.html
wait_until 30 grep -q '^resource https://dorv\.invalid/index\.html status=200 ' "$record" ||
  fail "the own page was not served"

close_window "$main"
windows_wait "$program"
[ "$code" = 0 ] || fail "closing: exit code $code, expected 0"
echo "ok"
