#!/usr/bin/env bash
# The Windows program's web view as the runtime treats it, on the stand-in
# runtime (webview2_standin/standin.cpp), in a real X window under Wine with
# real Node.js for Windows running the fixture server:
#  - a page's leave-page question is the shell's own Yes/No box, asked while
#    the runtime's event waits (deferred): No keeps the page, Yes leaves it;
#  - a prompt gets no dialog and null;
#  - a download's Save As dialog, titled in the program's own words, closed
#    without a choice cancels it, and a download link's file (no
#    navigation) goes where the dialog says;
#  - an environment made early whose browser process ended before the
#    window took it is taken all the same: it binds a new browser process;
#  - the first page loads only once the page-dialog replacements are in
#    place (the runtime adds them asynchronously);
#  - the page holds the keyboard focus when the window is activated;
#  - zoom control is on, and of the browser's keys only those that zoom
#    (Ctrl with =, + or -, on the main keys or the keypad), find (Ctrl+F, F3,
#    Shift+F3) and print (Ctrl+P) are let through, one at a time, none kept
#    from the page, and the runtime zooms, finds and prints with them; Ctrl+0
#    is the program's own (100 %); Ctrl+R, F5, Ctrl+Shift+P and AltGr with =
#    stay off;
#  - a busy page, reported again every few seconds, is left alone;
#  - after a navigation that could not reach the server (IsSuccess FALSE),
#    the reload after a restart is a navigation to the server's root; after
#    one the policy cancelled (IsSuccess FALSE too), it is the renewal script;
#  - at 144 dpi the window's minimum size is scaled, and the web view's
#    bounds are the client area in physical pixels;
#  - a lost browser process, told by the web view and by its environment in
#    either order: the web view is built again, once, in the same
#    environment, on the server's root, without a call to the closed one;
#  - nothing of the runtime is called, referenced or released off its UI
#    thread meanwhile;
#  - closing a page that guards unsaved work asks the page's own question:
#    No keeps the program and the server, Yes closes;
#  - the exit asked for while a modal loop of Windows' own runs on the UI
#    thread ends the program;
#  - a window destroyed while its controller is on its way (the creation
#    completes with E_ABORT inside DestroyWindow): the program ends with 0,
#    as for any window closed before the close question is in place, and
#    makes nothing again;
#  - a lost browser process whose web view cannot be built again, in the
#    same environment nor in a new one: the server is let go, the person is
#    told, and the program ends with 1.
set -euo pipefail
# shellcheck source=desktop/tests/windows/story.sh
source "$(dirname "$0")/story.sh"

standin_story_begin view
standin_record_begin

count_of() { grep -cxF -- "$1" "$record" || true; }
box_text() { wine "$bin/box_text.exe" Dorv | tr -d '\r'; }
visible_titled() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .; }

wine "$work/standin/dorv-desktop.exe" &
program=$!
# The import question holds the start while the runtime's environment is
# made early; its browser process ends before the window takes it.
question=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no import question"
wait_until 30 grep -q '^environment ' "$record" || fail "no environment made early"
standin_command browser_exits
wait_recorded browser_exited
answer_box "$question" n
wait_until 90 grep -q '^navigate http://127\.0\.0\.1:[0-9]*/__entrada' "$record" || fail "the entry address was not loaded"
main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
[ "$(grep -c '^environment ' "$record")" = 1 ] || fail "the early environment, its browser gone, was not taken"
recorded browser_process_bound || fail "the window's web view bound no new browser process"
port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
own=http://127.0.0.1:$port
wait_until 30 grep -q "^document $own/__entrada" "$record" || fail "the entry page was not shown"
! grep '^document .* scripts_ready=0$' "$record" || fail "a document ran before the page-dialog replacements were in place"

# The leave-page question, twice: No stays, Yes leaves.
asked=0
for answer in n:0 Return:1; do
  standin_command script_dialog beforeunload
  box=$(wait_until 30 box_beside "$main") || fail "no question before leaving the page"
  said=$(wait_until 10 box_text) || fail "the question says nothing"
  [[ $said == *"Sair desta página? As alterações que você fez podem não ser salvas."* ]] ||
    fail "the question said: $said"
  [ "$(grep -c '^script_dialog beforeunload' "$record")" = "$asked" ] || fail "the page's event ended before the answer"
  answer_box "$box" "${answer%%:*}"
  asked=$((asked + 1))
  wait_recorded "script_dialog beforeunload accepted=${answer##*:} result=" "the answer ${answer%%:*} did not count"
done
[ "$(count_of 'deferral_complete ScriptDialogOpening')" = 2 ] || fail "the question's deferral was not completed each time"

standin_command script_dialog prompt
wait_recorded "script_dialog prompt accepted=0 result=" "a prompt got an answer"
[ "$(xdotool search --onlyvisible --name "$PROGRAM_TITLE" | wc -l)" = 1 ] || fail "a prompt showed a box"

# The Save As dialog closed without a choice: the download is cancelled.
standin_command download 'C:\users\Public\relatorio.txt'
save=$(wait_until 30 visible_titled '^Salvar arquivo$') || fail "no Save As dialog"
answer_box "$save" Escape
wait_recorded 'download C:\\users\\Public\\relatorio.txt cancelled=1 result=C:\\users\\Public\\relatorio.txt handled=1' \
  "a download whose dialog was closed went on"

# A file the page made, behind a download link: no navigation, the Save As
# dialog, and the download goes where it says.
standin_command download_link 'data:text/plain,conte%C3%BAdo' 'C:\users\Public\exportado.txt'
save=$(wait_until 30 visible_titled '^Salvar arquivo$') || fail "no Save As dialog for a download link"
answer_box "$save" Return
wait_until 30 grep -q '^download C:\\\\users\\\\Public\\\\exportado.txt cancelled=0 result=.*exportado.txt handled=1$' "$record" ||
  fail "the download link's file was not saved: $(grep '^download ' "$record")"
! grep -q '^navigation_starting data:' "$record" || fail "a download link was judged as a navigation"

# Activated, the window hands the keyboard focus to the page.
activated() { window_active "$main" || return 1; standin_command focus_report; }
window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
give_until 5 activated -- xdotool windowactivate --sync "$main" || fail "the window was not activated"
wait_until 30 grep -q '^focus_holder ' "$record" || fail "no focus report"
[ "$(grep '^focus_holder ' "$record" | tail -n 1)" = "focus_holder web_view" ] ||
  fail "the page has not the focus after activation: $(grep '^focus_holder' "$record")"

# The keys that zoom, find and print let through to the browser one by one,
# the browser's other keys kept off, and no key kept from the page: "<key>
# [modifiers]|<kind> and modifiers as recorded|browser_key|the browser's
# action (- for none)".
recorded 'setting IsZoomControlEnabled=1' || fail "zoom control is off"
recorded 'setting AreBrowserAcceleratorKeysEnabled=0' || fail "the browser's keys are on"
grep -qx 'add_handler AcceleratorKeyPressed' "$record" || fail "the keys are not listened to"
actions() { grep -c '^browser_action ' "$record" || true; }
for case in '0xbb ctrl|key_down 0xbb ctrl=1 shift=0 alt=0|1|zoom_in' \
  '0xbb ctrl shift|key_down 0xbb ctrl=1 shift=1 alt=0|1|zoom_in' \
  '0x6b ctrl|key_down 0x6b ctrl=1 shift=0 alt=0|1|zoom_in' \
  '0xbd ctrl|key_down 0xbd ctrl=1 shift=0 alt=0|1|zoom_out' \
  '0x6d ctrl|key_down 0x6d ctrl=1 shift=0 alt=0|1|zoom_out' \
  '0x30 ctrl|key_down 0x30 ctrl=1 shift=0 alt=0|0|-' \
  '0x60 ctrl|key_down 0x60 ctrl=1 shift=0 alt=0|0|-' \
  '0x46 ctrl|key_down 0x46 ctrl=1 shift=0 alt=0|1|find' \
  '0x72|key_down 0x72 ctrl=0 shift=0 alt=0|1|find_next' \
  '0x72 shift|key_down 0x72 ctrl=0 shift=1 alt=0|1|find_previous' \
  '0x50 ctrl|key_down 0x50 ctrl=1 shift=0 alt=0|1|print' \
  '0x50 ctrl shift|key_down 0x50 ctrl=1 shift=1 alt=0|0|-' \
  '0x52 ctrl|key_down 0x52 ctrl=1 shift=0 alt=0|0|-' \
  '0x74|key_down 0x74 ctrl=0 shift=0 alt=0|0|-' \
  '0xbb ctrl alt|system_key_down 0xbb ctrl=1 shift=0 alt=1|0|-'; do
  IFS='|' read -r -a pressed <<<"$case"
  read -r -a keys <<<"${pressed[0]}"
  before=$(actions)
  standin_command key "${keys[@]}"
  released=${pressed[1]/key_down/key_up}
  wait_until 30 grep -q "^accelerator_key $released " "$record" || fail "${pressed[0]}: the key was not raised"
  recorded "accelerator_key ${pressed[1]} handled=0 browser_key=${pressed[2]}" ||
    fail "${pressed[0]}: $(grep "^accelerator_key ${pressed[1]} " "$record" | tail -n 1)"
  acted=$(sed -n 's/^browser_action //p' "$record" | tail -n +$((before + 1)) | tr '\n' ' ' | sed 's/ $//')
  [ "${acted:--}" = "${pressed[3]}" ] || fail "${pressed[0]}: the browser's action was '${acted:--}'"
done

# A busy page: reported again and again, never reloaded.
reloads() { grep -cxF "navigate $own/" "$record" || true; }
before=$(reloads)
standin_command process_failed render_unresponsive
reported_twice() { [ "$(count_of 'process_failed render_unresponsive')" -ge 2 ]; }
wait_until 30 reported_twice || fail "a busy page was not reported again"
standin_command page_answers
[ "$(reloads)" = "$before" ] || fail "a busy page was reloaded"

# The server down for a navigation, then restarted: the reload is a
# navigation to the new launch's entry address (which opens its session and
# leads to the root), not a script run in the runtime's error page.
standin_command navigation_fails "$own/projetos"
wait_recorded "document $own/projetos scripts_ready=1"
entries() { grep -cE "^navigate $own/__entrada\?k=[0-9a-f]{64}\$" "$record" || true; }
before=$(entries)
node -e 'fetch(process.argv[1], {method: "POST"}).catch(() => {})' "$own/api/reiniciar"
renewed() { [ "$(entries)" -gt "$before" ]; }
wait_until 90 renewed || fail "no navigation to the new entry address after the restart"
! grep '^execute_script_on_error_page' "$record" || fail "the reload ran as a script in the error page"

# A navigation the policy cancels completes unsuccessfully too, yet leaves the
# page as it was: the renewal after the next restart is the renewal script
# run in that page, not a navigation.
wait_until 30 grep -qE "^navigation_completed $own/__entrada\?k=[0-9a-f]{64} success=1 " "$record" ||
  fail "the new entry address did not load"
standin_command navigate_starting 'file:///C:/windows/win.ini'
wait_until 30 grep -q '^navigation_completed file:///C:/windows/win.ini success=0 error=operation_canceled ' "$record" ||
  fail "the refused navigation did not complete as cancelled"
scripts() { grep -c '^execute_script ' "$record" || true; }
before=$(scripts)
navigations=$(entries)
node -e 'fetch(process.argv[1], {method: "POST"}).catch(() => {})' "$own/api/reiniciar"
script_ran() { [ "$(scripts)" -gt "$before" ]; }
wait_until 90 script_ran || fail "no renewal script after a restart on a page whose last navigation was cancelled"
[ "$(entries)" = "$navigations" ] || fail "a cancelled navigation was taken for a failed one: the renewal navigated"

# At 144 dpi: the minimum size scales with the window, and the page fills
# the client area in physical pixels.
standin_command minmax_report
wait_until 30 grep -q '^minmax ' "$record" || fail "no minimum size"
read -r least_width least_height < <(sed -n 's/^minmax min=\([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$record" | tail -n 1)
((least_width >= 1024 && least_width < 1536 && least_height >= 720 && least_height < 1080)) ||
  fail "minimum size at 96 dpi: ${least_width}x$least_height"
standin_command dpi_changed 144 1800 1200
wait_until 30 grep -q '^dpi_changed 144 ' "$record" || fail "no dpi change"
standin_command minmax_report
second_minmax() { [ "$(grep -c '^minmax ' "$record")" -ge 2 ]; }
wait_until 30 second_minmax || fail "no minimum size at 144 dpi"
read -r least_width least_height < <(sed -n 's/^minmax min=\([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$record" | tail -n 1)
((least_width >= 1536 && least_width < 1700 && least_height >= 1080 && least_height < 1250)) ||
  fail "minimum size at 144 dpi: ${least_width}x$least_height"
client=$(sed -n 's/^dpi_changed 144 client=\([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$record")
wait_recorded "bounds 0 0 $client" "the page's bounds are not the client area at 144 dpi (${client})"

# The browser process lost, told by the web view and by the environment in
# both orders: once, a new controller in the same environment, the root.
lines() { grep -c -- "$1" "$record" || true; }
for order in web_view_first environment_first; do
  environments=$(lines '^environment ')
  controllers=$(lines '^controller parent=')
  roots=$(lines "^document $own/ ")
  exits=$(lines '^browser_process_exited failed$')
  lost=(process_failed browser_exited)
  [ "$order" = environment_first ] && lost+=(environment_first)
  standin_command "${lost[@]}"
  root_again() { [ "$(lines "^document $own/ ")" -gt "$roots" ]; }
  wait_until 60 root_again || fail "$order: the rebuilt web view did not load the root"
  [ "$(lines '^browser_process_exited failed$')" = $((exits + 1)) ] || fail "$order: the environment did not tell"
  [ "$(lines '^environment ')" = "$environments" ] || fail "$order: the environment was made again"
  [ "$(lines '^controller parent=')" = $((controllers + 1)) ] || fail "$order: not one new controller"
done
! grep '^invalid_state' "$record" || fail "the closed web view was called: $(grep '^invalid_state' "$record")"

! grep '^off_ui_thread' "$record" || fail "the runtime was used off its UI thread"

# Closing while the page guards unsaved work of its own (the server knows of
# none): the page's leave-page question; No keeps the program, the page and
# the server.
standin_command page_guards_leaving
close_window "$main"
box=$(wait_until 30 box_beside "$main") || fail "no question from the page on closing"
answer_box "$box" n
declined_twice() { [ "$(count_of 'script_dialog beforeunload accepted=0 result=')" = 2 ]; }
wait_until 30 declined_twice || fail "No on closing did not count"
sleep 1
kill -0 "$program" 2>/dev/null || fail "No on closing ended the program"
! grep -q '^POST /api/encerrar' "$work/e2e/requests.log" || fail "No on closing asked the server to stop"
! grep -q '^navigation_starting https://dorv.invalid/' "$record" || fail "No on closing left the page"

# The close, and so the exit request, while Windows runs a modal loop of
# its own on the UI thread: the program still ends once the page's question
# is answered Yes.
standin_command modal_loop
wait_until 30 visible_titled '^Modal$' >/dev/null || fail "no modal loop"
close_window "$main"
box=$(wait_until 30 box_beside "$main") || fail "no question from the page on closing again"
answer_box "$box" Return
wait_recorded "navigation_starting https://dorv.invalid/fechar cancelled=1" "the page's check went on as a navigation"
code=0
wait "$program" || code=$?
[ "$code" = 0 ] || fail "closing: exit code $code, expected 0"

# Each start below with a record of its own; the import was refused above.
start_recorded() {
  record=$work/$1.txt
  STANDIN_WEBVIEW2_RECORD=$(winepath -w "$record") windows_start "$work/standin/dorv-desktop.exe"
  program=$WINDOWS_STARTED
}

# The window asked to close from outside while its controller is held on
# its way: the creation ends with E_ABORT as the window goes.
STANDIN_WEBVIEW2_HOLD=controller start_recorded aborted
wait_until 90 grep -q '^controller parent=' "$record" || fail "no controller asked for"
standin_command close_parent
windows_wait "$program"
[ "$code" = 0 ] || fail "a window gone before its web view: exit code $code, expected 0"
grep -q '^controller_aborted ' "$record" || fail "the creation was not aborted"
[ "$(lines '^environment ')" = 1 ] || fail "an environment was made again for a window gone"
[ "$(lines '^controller parent=')" = 1 ] || fail "a controller was asked for again for a window gone"

# The browser process lost, and the runtime can make no controller any more:
# the rebuild fails in the same environment and in a new one, the server
# goes, then the person is told.
start_recorded unrebuilt
wait_until 90 grep -q '^navigate http://127\.0\.0\.1:[0-9]*/__entrada' "$record" || fail "the entry address was not loaded"
main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
standin_command fail controller
standin_command process_failed browser_exited
box=$(wait_until 60 box_beside "$main") || fail "no message after a failed rebuild"
said=$(wait_until 10 box_text) || fail "the message says nothing"
[ "$said" = "não consegui abrir a janela: File not found." ] || fail "the message said: $said"
[ "$(lines '^fail controller ')" = 2 ] || fail "the rebuild was not tried once again"
[ "$(lines '^environment ')" = 2 ] || fail "the rebuild's retry was not in a new environment"
server_answers() { node -e 'fetch(process.argv[1]).then(() => process.exit(0), () => process.exit(1))' "http://127.0.0.1:$port/"; }
! server_answers || fail "the server still runs while the message shows"
answer_box "$box" Return
windows_wait "$program"
[ "$code" = 1 ] || fail "a failed rebuild: exit code $code, expected 1"
wine reg delete "$key" /f >/dev/null 2>&1 || true
echo ok
