#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, on a
# stand-in for the web view runtime (the real one cannot be had here) that
# fails at one step: the loader's call, the environment, the controller.
# Each gets the message the window's failure always had, and only once the
# server has started (exit 1). A failed controller is asked for once more
# from a new environment, as the runtime advises, but not after
# ERROR_INVALID_STATE (options that do not match a running browser's).
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
standin_story_begin failing-runtime
standin_server_app
: >"$local_data/.migracao-recusada"
standin_record_begin

no_window_titled() { ! visible_window "$1" >/dev/null; }

# The stand-in fails each step with ERROR_FILE_NOT_FOUND, which Wine calls
# "File not found.", or as asked (Wine has no text for ERROR_INVALID_STATE):
# "<what the stand-in is asked>|<its error>|<Wine's text>|<environments made>".
for case in 'environment_call|0x80070002|File not found.|1' \
  'environment|0x80070002|File not found.|1' \
  'controller|0x80070002|File not found.|2' \
  'controller invalid_state|0x8007139f|erro do Windows 2147947423|1'; do
  IFS='|' read -r asked error text environments <<<"$case"
  step=${asked%% *}
  # Wine tells of a program's end before its X windows have gone: a window
  # of the case before is not this one's.
  wait_until 30 no_window_titled "$PROGRAM_TITLE" || fail "$asked: the case before left a window"
  rm -f "$work/record.txt" "$record"
  STANDIN_WEBVIEW2_FAIL=$asked windows_start "$work/standin/dorv-desktop.exe"
  failing=$WINDOWS_STARTED
  wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "$asked: no message about the window"
  [ -s "$work/record.txt" ] || fail "$asked: a message before the server was started"
  grep -qx "fail $step $error" "$record" || fail "$asked: the stand-in did not fail"
  said=$(box_text)
  [ "$said" = "não consegui abrir a janela: $text" ] || fail "$asked: the message said: $said"
  answer_and_wait "$failing"
  [ "$code" = 1 ] || fail "$asked: failed window: exit code $code, expected 1"
  [ "$(grep -c '^environment ' "$record")" = "$environments" ] ||
    fail "$asked: $(grep -c '^environment ' "$record") environments made, expected $environments"
done
echo "ok"
