#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, with a
# runtime registered and old data in the application folder: the offer to
# copy it, closed without an answer (Escape, then the title bar's close
# button), records nothing and the start goes on: the server starts, the
# window cannot be built here (the real loader finds no runtime), a message
# says so (exit 1).
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
program_story_begin offer-dismissed
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

printf '{"projetos":[]}\n' >"$work/app/projetos.json"
for way in Escape close-button; do
  windows_start "$bin/dorv-desktop.exe"
  started=$WINDOWS_STARTED
  # The box dismissed must be the offer, not some other message first.
  wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "$way: no offer"
  said=$(wait_until 10 box_text) || fail "$way: the box on screen says nothing"
  [[ $said == "Encontrei dados do Dorv em "* ]] || fail "$way: the box on screen is not the offer: $said"
  dismiss "$way"
  wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "$way: the start did not go on after the offer"
  [ -s "$work/record.txt" ] || fail "$way: the server was not started after the offer"
  answer_and_wait "$started"
  [ "$code" = 1 ] || fail "$way: failed window: exit code $code, expected 1"
  [ ! -e "$local_data/.migracao-recusada" ] || fail "$way: an offer closed without an answer was taken for No"
  [ ! -e "$local_data/projetos.json" ] || fail "$way: an offer closed without an answer was taken for Yes"
  rm -f "$work/record.txt"
done
echo "ok"
