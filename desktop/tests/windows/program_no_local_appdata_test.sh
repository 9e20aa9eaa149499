#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, when the
# user's LocalAppData folder cannot be found (named where nothing is): that
# does not stop the shell while it is built. The steps before the data
# folder's still speak first (a missing server entry), else the data
# folder's step says it with its own text; no server starts (exit 1).
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
program_story_begin no-local-appdata
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

# The prefix is shared with the stories after this one: its folder is named
# again on the way out, whatever happened.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
kept=$(wine reg query "$folders" /v 'Local AppData' 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *Local AppData *REG_EXPAND_SZ *//p')
restore_local_appdata() {
  if [ -n "$kept" ]; then
    wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d "$kept" /f >/dev/null
  else
    wine reg delete "$folders" /v 'Local AppData' /f >/dev/null
  fi
}
trap 'restore_local_appdata; wine_story_end' EXIT
wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d 'Q:\nao\existe' /f >/dev/null

mkdir -p "$work/empty"
for case in "app|a pasta de dados do usuário não pôde ser determinada" \
  "empty|src/backend/server.mjs não encontrado em "; do
  DORV_APP_DIR=$(winepath -w "$work/${case%%|*}") windows_start "$bin/dorv-desktop.exe"
  started=$WINDOWS_STARTED
  wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "no LocalAppData, ${case%%|*}: no message"
  said=$(wait_until 10 box_text) || fail "no LocalAppData, ${case%%|*}: the box says nothing"
  [[ $said == "${case#*|}"* ]] || fail "no LocalAppData, ${case%%|*}: the message said: $said"
  answer_and_wait "$started"
  [ "$code" = 1 ] || fail "no LocalAppData, ${case%%|*}: exit code $code, expected 1"
  [ ! -e "$work/record.txt" ] || fail "no LocalAppData, ${case%%|*}: a server was started"
done
echo "ok"
