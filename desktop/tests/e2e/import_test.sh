#!/usr/bin/env bash
# A user of an old installation starts the program on it and is offered the
# import. Closing the question with Escape is no answer: nothing is recorded,
# the start goes on, and the next start asks again. There the user says Yes
# (the program started from the folder above, its folder named relatively),
# and the server finds the old projects. What the program makes in the data
# folder is the user's alone, whatever the umask.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin --fresh-data
umask 000
old="$E2E_DIR/dorv-antigo"
mkdir -p "$old/src" "$old/conversas"
cp -r "$DORV_REPO/src/backend" "$old/src/"
echo '[{"nome":"Projeto antigo","pasta":"/srv/antigo"}]' >"$old/projetos.json"
echo '{"mensagens":[]}' >"$old/conversas/c1.json"
export DORV_APP_DIR="$old"
data="$XDG_DATA_HOME/app.dorv.desktop"

"$PROGRAM" &
shell=$!
offer=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no import offer appeared"
answer_box "$offer" Escape
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window after the dismissed offer"
[ "$window" != "$offer" ] || fail "the offer came back in the same start"
wait_for_page_loaded 30 || fail "the server's page did not show after the dismissed offer"
[ ! -e "$data/.migracao-recusada" ] || fail "a dismissed offer was recorded as a refusal"
[ ! -e "$data/projetos.json" ] || fail "a dismissed offer imported"
modes=$(stat -c '%a %n' "$data" "$data/logs" "$data/logs/node.err.log" | sed "s|$data|data|" | xargs)
[ "$modes" = "700 data 700 data/logs 600 data/logs/node.err.log" ] || fail "not private: $modes"
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"

cd "$E2E_DIR"
export DORV_APP_DIR=dorv-antigo
"$PROGRAM" &
shell=$!
offer=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "the import offer did not come back"
[ ! -e "$data/projetos.json" ] || fail "data before the answer"
answer_box "$offer" alt+y
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window after the import"
cmp -s "$old/projetos.json" "$data/projetos.json" || fail "projects not imported"
cmp -s "$old/conversas/c1.json" "$data/conversas/c1.json" || fail "conversations not imported"
[ ! -e "$data/.migracao-recusada" ] || fail "a refusal was recorded"
# The web engine makes what it keeps by the umask; its folder, the user's
# alone, is what keeps others out of it.
writable=$(find "$data" -path "$data/webkit" -prune -o -perm /022 -printf "%p ")
[ "$(stat -c %a "$data/webkit")" = 700 ] || fail "the engine's storage is open: $(stat -c %a "$data/webkit")"
[ -z "$writable" ] || fail "writable by group or others after the import: $writable"
wait_for_page_loaded 30 || fail "the server's page did not show"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
