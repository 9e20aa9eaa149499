#!/usr/bin/env bash
# The Windows program under Wine, in a real X window with openbox, on a
# stand-in for the web view runtime (the real one cannot be had here), with
# real Node.js for Windows running the fixture server: the runtime's
# environment is made before the server starts (the one-time import
# question, answered No, holds the start there), the window's controller
# after, in that one environment; the entry address is loaded; the browser's
# own defaults are off; the policy cancels what may not load and hands web
# addresses to the browser (a recorder); every new window is handled; the
# own origin is filtered for every source and serves its page with a fresh
# nonce; alert and confirm never get a native dialog; a page-process failure
# reloads "/"; a page's window.close() does nothing; a close with 2
# conversations and 1 unsaved file asks once: No keeps everything, Yes ends
# the server and the program with 0.
set -euo pipefail
# shellcheck source=desktop/tests/windows/program_story.sh
source "$(dirname "$0")/program_story.sh"
standin_story_begin standin
standin_record_begin
opened=$work/opened.txt
# The desktop's browser, replaced by a recorder of what it is given (Wine
# reads the handler from the machine's classes only; the prefix is the
# tests' own).
for scheme in http https; do
  wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
    /d "C:\\windows\\system32\\cmd.exe /c echo %1>>$(winepath -w "$opened")" /f >/dev/null
done

# cmd's echo ends its lines with CR LF.
opened_in_browser() { tr -d '\r' <"$opened" 2>/dev/null | grep -qxF -- "$1"; }

# A fresh data folder: the import question is asked.
windows_start "$work/standin/dorv-desktop.exe"
program=$WINDOWS_STARTED
# The question holds the start before the server: the environment is made
# meanwhile, and nothing of the window yet.
wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "no import question"
wait_until 30 grep -q '^environment ' "$record" || fail "the runtime's environment was not made before the server started"
[ ! -e "$work/e2e/env.json" ] || fail "the server started before the question was answered"
! grep -q '^controller ' "$record" || fail "a controller was made before the server started"
answer n
wait_until 60 grep -q '^navigate http://127\.0\.0\.1:[0-9]*/__entrada?k=[0-9a-f]\{64\}$' "$record" ||
  fail "the entry address was not loaded"
port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
grep -q '^environment user_data=.*app\.dorv\.desktop browser=null$' "$record" || fail "runtime data not beside the server's"
[ "$(grep -c '^environment ' "$record")" = 1 ] || fail "the window did not take the environment made before it"
for setting in AreDevToolsEnabled=0 IsStatusBarEnabled=0 AreDefaultScriptDialogsEnabled=0 \
  AreHostObjectsAllowed=0 IsWebMessageEnabled=0 AreBrowserAcceleratorKeysEnabled=0; do
  recorded "setting $setting" || fail "a browser default was left on: $setting"
done
grep -q '^script_on_document_created .*confirm não está disponível' "$record" || fail "no page isolation script"

own=http://127.0.0.1:$port
standin_command navigate_starting "$own/projetos"
wait_recorded "navigation_starting $own/projetos cancelled=0" "the server's own page was cancelled"
standin_command navigate_starting "$own/busca?q=100%"
wait_recorded "navigation_starting $own/busca?q=100% cancelled=0" "an own address with a stray % was cancelled"
standin_command navigate_starting https://example.com/externo
wait_recorded "navigation_starting https://example.com/externo cancelled=1"
wait_until 30 opened_in_browser https://example.com/externo || fail "a web address did not reach the browser"
standin_command navigate_starting mailto:alguem@example.com
wait_recorded "navigation_starting mailto:alguem@example.com cancelled=1"
standin_command frame_navigation file:///c:/windows/win.ini
wait_recorded "frame_navigation_starting file:///c:/windows/win.ini cancelled=1"
standin_command new_window https://example.com/janela
wait_recorded "new_window https://example.com/janela handled=1"
wait_until 30 opened_in_browser https://example.com/janela || fail "a new window's web address did not reach the browser"
standin_command new_window "$own/outra"
wait_recorded "new_window $own/outra handled=1"
! grep -q 'mailto\|/outra' "$opened" || fail "the browser got what it should not: $(cat "$opened")"

# The own origin: every request of every frame and worker filtered, through
# the call that replaced the deprecated one; the page with a nonce of its own
# in body and header, each time another; any other path is not found.
recorded 'filter https://dorv.invalid/* all sources=all' || fail "the own origin is not filtered for every source"
! recorded 'filter https://dorv.invalid/* all' || fail "the own origin's filter used the deprecated call"
standin_command resource https://dorv.invalid/index.html
standin_command resource https://dorv.invalid/index.html
standin_command resource https://dorv.invalid/nada
wait_until 30 grep -q '^resource https://dorv.invalid/nada status=404' "$record" || fail "an unknown own path was served"
nonces=$(grep '^resource https://dorv.invalid/index.html status=200' "$record" |
  sed -n "s/.*style-src 'nonce-\([A-Za-z0-9+\/=_-]*\)'.*/\1/p")
[ "$(echo "$nonces" | sort -u | wc -l)" = 2 ] || fail "the own page did not get a fresh nonce each time: $nonces"
for nonce in $nonces; do
  grep "^resource https://dorv.invalid/index.html status=200" "$record" | grep -q "body=.*$nonce" ||
    fail "the page's body does not carry its header's nonce $nonce"
done

standin_command script_dialog alert
wait_recorded "script_dialog alert accepted=1 result="
standin_command script_dialog confirm
wait_recorded "script_dialog confirm accepted=0 result="
standin_command window_close
wait_recorded window_close_requested
standin_command process_failed render_exited
wait_recorded "navigate $own/" "a failed page process did not reload the server's root page"
kill -0 "$program" 2>/dev/null || fail "the program ended on its own"

# Closing with something to lose: one question; No keeps everything.
printf '{"ativos":2,"naoSalvos":1}' >"$work/e2e/atividade.json"
close_window "$main"
box=$(wait_until 30 box_beside "$main") || fail "no question on closing"
answer_box "$box" n
sleep 1
kill -0 "$program" 2>/dev/null || fail "No ended the program"
[ "$(xdotool search --onlyvisible --name "$PROGRAM_TITLE" | wc -l)" = 1 ] || fail "more than one question"
recorded close_controller && fail "No closed the web view"

close_window "$main"
box=$(wait_until 30 box_beside "$main") || fail "no question on closing again"
answer_box "$box" Return
windows_wait "$program"
[ "$code" = 0 ] || fail "Yes: exit code $code, expected 0"
recorded close_controller || fail "the web view's controller was not closed"
wine reg delete "$key" /f >/dev/null 2>&1 || true
# Nothing listens on the server's port any more.
port_closed() { ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
wait_until 10 port_closed || fail "the server outlived the program"
echo "ok"
