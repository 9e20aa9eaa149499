#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox: the offer
# of the old installation's data answered Yes, with real Node.js for Windows
# running that installation's own import script: its projects and
# conversations arrive in a fresh data folder, and the start goes on to the
# window, which cannot be built here (the real loader finds no runtime): a
# message says so (exit 1).
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
wine_story_begin import
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

old_app=$work/antigo
mkdir -p "$old_app/src/backend" "$old_app/conversas"
cp "$repo/src/backend/migrar.mjs" "$repo/src/backend/server.mjs" "$old_app/src/backend/"
printf '[{"nome":"Projeto antigo"}]\n' >"$old_app/projetos.json"
printf '{"mensagens":[]}\n' >"$old_app/conversas/c1.json"
export_windows_path DORV_APP_DIR "$old_app"
export DORV_NODE=${DORV_WINDOWS_NODE:?Node.js for Windows (scripts/wine-tests.sh sets it)}
windows_start "$bin/dorv-desktop.exe"
importing=$WINDOWS_STARTED
answer y
wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "import: the start did not go on"
said=$(wait_until 10 box_text) || fail "import: the box on screen says nothing"
[[ $said == "não consegui abrir a janela: "* ]] || fail "import: the box on screen is not the window's: $said"
cmp -s "$old_app/projetos.json" "$local_data/projetos.json" || fail "import: the projects were not copied"
cmp -s "$old_app/conversas/c1.json" "$local_data/conversas/c1.json" || fail "import: the conversations were not copied"
answer_and_wait "$importing"
[ "$code" = 1 ] || fail "import: failed window: exit code $code, expected 1"
echo "ok"
