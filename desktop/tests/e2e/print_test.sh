#!/usr/bin/env bash
# Ctrl+P opens the system's print dialog, which prints the page; a page that
# takes Ctrl+P for itself keeps it. A page's own window.print() opens the
# same dialog, and neither the page nor the window waits for it: the page's
# script goes on, it is told when printing has ended, and the program closed
# while the dialog is open ends.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# GTK's file printer, the only one offered, writes output.pdf in the
# person's documents folder.
documents="$E2E_DIR/documentos"
mkdir -p "$documents" "$XDG_CONFIG_HOME/gtk-3.0"
echo "XDG_DOCUMENTS_DIR=\"$documents\"" >"$XDG_CONFIG_HOME/user-dirs.dirs"
printf '[Settings]\ngtk-print-backends=file\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

# A report whose clock ticks to the server. The key i prints it as the page
# itself would; once clicked, the page keeps Ctrl+P for itself. It tells
# when printing has ended.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a;color:#c9ccd6;font:15px system-ui}</style></head><body>
<h1>Relatório da conversa</h1><p id="relogio"></p><script>
for (let line = 0; line < 300; line++) {
  document.body.append(Object.assign(document.createElement('p'), { textContent: `${line}: mensagem e resposta` }));
}
let ticks = 0;
setInterval(() => {
  document.getElementById('relogio').textContent = new Date().toISOString();
  fetch(`/tique?n=${++ticks}`);
}, 250);
let keep = false;
addEventListener('click', () => { keep = true; fetch('/guardando'); });
addEventListener('keydown', (event) => {
  if (keep && event.ctrlKey && event.key === 'p') { event.preventDefault(); fetch('/guardou'); }
  if (event.key === 'i') { window.print(); fetch('/depois-de-imprimir'); }
});
addEventListener('afterprint', () => fetch('/depois-da-impressao'));
</script></body></html>
PAGE

ticks() { grep -oE '^GET /tique\?n=[0-9]+' "$E2E_RECORD/requests.log" | tail -n 1 | cut -d= -f2; }
ticked_since() { (($(ticks) >= $1 + 4)); }
# The print dialog: a window of the program beside the main one.
print_dialog() { other_window "$window"; }
prints_ended() { grep -c '^GET /depois-da-impressao' "$E2E_RECORD/requests.log" || true; }
prints_ended_since() { (($(prints_ended) > $1)); }
printed() { [ "$(head -c 4 "$documents/output.pdf" 2>/dev/null)" = %PDF ]; }
# Chooses the first printer of the list, the file printer, and prints.
print_to_file() {
  window_shown "$dialog" || return 0
  press_on "$dialog" Down
  xdotool key --clearmodifiers Return
}

start_on_standin
request_arrives '^GET /tique' 30 || fail "the page did not start ticking"

# Ctrl+P opens the dialog; Escape closes it, printing nothing.
dialog=$(give_until 5 print_dialog -- press_on "$window" ctrl+p) || fail "ctrl+p opened no print dialog"
give_until 5 window_absent "$dialog" -- press_on "$dialog" Escape || fail "escape did not close the print dialog"
sleep 1
[ ! -e "$documents/output.pdf" ] || fail "a print dialog closed with escape printed"

# Ctrl+P again, the file printer, Print: the page is printed.
dialog=$(give_until 5 print_dialog -- press_on "$window" ctrl+p) || fail "ctrl+p opened no print dialog again"
give_until 5 window_absent "$dialog" -- print_to_file || fail "the print dialog stayed after printing"
wait_until 30 printed || fail "nothing was printed to $documents/output.pdf"

# The page's own window.print() opens the dialog and returns: the page goes
# on ticking while it is open. Printed, the page hears that printing ended.
rm "$documents/output.pdf"
ended=$(prints_ended)
dialog=$(give_until 5 print_dialog -- press_on "$window" i) || fail "the page's window.print() opened no dialog"
request_arrives '^GET /depois-de-imprimir' 10 || fail "the page's window.print() did not return while the dialog is open"
since=$(ticks)
wait_until 10 ticked_since "$since" || fail "the page stopped ticking while the print dialog is open"
give_until 5 window_absent "$dialog" -- print_to_file || fail "the print dialog of window.print() stayed after printing"
wait_until 30 printed || fail "the page's window.print() printed nothing"
wait_until 30 prints_ended_since "$ended" || fail "the page was not told that printing ended"

# The page takes Ctrl+P for itself: it hears it and no dialog opens.
give_until 5 requested '^GET /guardando' -- click_at 960 600 || fail "the page did not hear the click"
give_until 5 requested '^GET /guardou' -- press_on "$window" ctrl+p || fail "the page did not hear ctrl+p"
sleep 2
! print_dialog >/dev/null || fail "the page kept ctrl+p, yet a print dialog opened"

# Closed while the dialog is open, the program ends, the dialog with it.
dialog=$(give_until 5 print_dialog -- press_on "$window" i) || fail "the page's window.print() opened no dialog again"
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing with the print dialog open: $EXIT_CODE"
window_absent "$dialog" || fail "the print dialog outlived the program"
echo PASS
