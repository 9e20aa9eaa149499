#!/usr/bin/env bash
# A file that a page hands out is saved where the user says in the save
# dialog, titled in the program's own words whatever the system's language;
# the page stays in the window.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0}a{display:block;width:100vw;height:100vh;background:#14151a}</style></head>
<body><a href="/relatorio.txt">baixar</a></body></html>
PAGE
start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
wait_for_colour "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" 14151A 15 || fail "the page did not show"
give_until 5 requested '^GET /relatorio.txt' -- click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" ||
  fail "the link was not followed"
dialog=$(wait_for_other_window 15 "$window") || fail "no save dialog"
title=$(xdotool getwindowname "$dialog")
[ "$title" = "Salvar arquivo" ] || fail "the save dialog is titled '$title'"
target="$E2E_DIR/salvo.txt"
save_through "$dialog" "$target"
[ "$(cat "$target")" = "conteúdo do relatório" ] || fail "saved: $(cat "$target")"
wait_for_colour "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" 14151A 5 || fail "the page was replaced"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
