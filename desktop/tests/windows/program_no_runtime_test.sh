#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, with no
# web view runtime registered: a message, then exit code 1, and no server
# started.
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
program_story_begin no-runtime

wine reg delete "$key" /f >/dev/null 2>&1 || true
windows_start "$bin/dorv-desktop.exe"
answer_and_wait "$WINDOWS_STARTED"
[ "$code" = 1 ] || fail "missing runtime: exit code $code, expected 1"
[ ! -e "$work/record.txt" ] || fail "a server started without a runtime"
echo "ok"
