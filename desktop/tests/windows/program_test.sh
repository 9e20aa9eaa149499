#!/usr/bin/env bash
# The Windows program itself under Wine, in a real X window with openbox: it
# gets as far as this build lets it, and says so through its own messages.
#  1. No web view runtime registered: a message, then exit code 1. The
#     user's LocalAppData folder cannot be found: the steps before the data
#     folder's still speak first (a missing server entry), else the data
#     folder's step says it; no server starts (exit 1).
#  2. A runtime registered, old data in the application folder: the offer to
#     copy it, closed without an answer (Escape, then the title bar's close
#     button), records nothing and the start goes on: the server starts, the
#     window cannot be built here, a message says so (exit 1).
#  3. A first run: the one-time import question (answered No, which is
#     remembered in the data folder), the server starts, the real loader
#     finds no runtime, so the window cannot be built, a message says so, the
#     server ends with the program (exit 1); a second instance meanwhile hands
#     over and ends with 0.
#  4. The offer answered Yes, with real Node.js for Windows running the old
#     installation's import script: the projects and conversations arrive,
#     and the start goes on (the window fails as in 3, exit 1).
#  5. With a stand-in for the runtime (the real one cannot be had here): a
#     runtime failing at any step (the loader's call, the environment, the
#     controller) gets the same message as before, and only once the server
#     has started. Then with real Node.js for Windows running the fixture
#     server: the runtime's environment is made before the server starts (the
#     one-time import question, answered No, holds the start there), the
#     window's controller after, in that one environment; the entry address
#     is loaded; the browser's own defaults are off; the policy cancels what
#     may not load and hands web addresses to the browser (a recorder);
#     every new window is handled; the own origin serves its page with a
#     fresh nonce; alert and confirm never get a native dialog; a page-process
#     failure reloads "/"; a page's window.close() does nothing; a close with
#     2 conversations and 1 unsaved file asks once: No keeps everything, Yes
#     ends the server and the program with 0.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
bin=${DORV_WINDOWS_BIN:?}
# shellcheck source=scripts/xsession.sh
source "$repo/scripts/xsession.sh"
# shellcheck source=scripts/window.sh
source "$repo/scripts/window.sh"
WINDOWS_BIN=$bin
# shellcheck source=desktop/tests/windows/windows_run.sh
source "$repo/desktop/tests/windows/windows_run.sh"

work=$(mktemp -d /tmp/dorv-wine-XXXXXX)
cleanup() {
  windows_session_end
  xsession_stop
  rm -rf "$work"
}
# After xsession_start, whose own exit handler this one takes over.
xsession_start
trap cleanup EXIT

mkdir -p "$work/app/src/backend" "$work/tools"
: >"$work/app/src/backend/server.mjs"
printf '@exit /b 0\r\n' >"$work/tools/git.bat"
printf '@exit /b 0\r\n' >"$work/tools/claude.bat"
export_windows_path WINEPATH "$work/tools"
export_windows_path DORV_APP_DIR "$work/app"
export_windows_path DORV_NODE "$bin/standin_server.exe"
export_windows_path STANDIN_ENV_OUT "$work/record.txt"
key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

# What a failing step shows besides the windows on screen: the program's
# threads, what the stand-in runtime and the server recorded, the server's log.
fail_details() {
  [ -n "${program:-}" ] && show_threads "$program"
  show_log_tail "$work/webview.txt"
  show_log_tail "$work/e2e/requests.timed.log" 25
  show_log_tail "${local_data:-/nonexistent}/logs/node.err.log"
}

# Runs the command with the next message box's id appended, again while the
# box stays: keys go through XTEST to the active window (Wine takes synthetic
# events sent to one window only now and then), and a key that reached the
# box before Wine gave it the focus is lost. The box goes before the next one
# may come.
on_next_box() {
  local id
  id=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no message box"
  id=$(settled_window "$PROGRAM_TITLE" "$id") || fail "the message box went away unanswered"
  give_until 10 window_absent "$id" -- "$@" "$id" || fail "the message box stayed after: $*"
}

press() { press_on "$2" "$1"; }

# Answers the next message box with a key (Return: OK or Yes; n: No).
answer() { on_next_box press "$1"; }

# Clicks the close button at the right end of the title bar the window
# manager draws around the box. The frame's own geometry says where it is:
# xdotool places a Wine window a title bar's height too low.
click_title_bar_close() {
  local frame x y width
  window_shown "$1" || return 0
  frame=$(xwininfo -id "$1" -tree | awk '/Parent window id/ {print $4}')
  eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                       /Width/ {print "width=" $2}')"
  xdotool mousemove "$((x + width - 10))" "$((y + 10))" click 1
}

# Closes the next message box without choosing a button: with Escape, or
# with the close button of its title bar.
dismiss() {
  case $1 in
    Escape) on_next_box press Escape ;;
    close-button) on_next_box click_title_bar_close ;;
  esac
}

# Answers the next message box with Return; the program's exit code goes to
# $code.
answer_and_wait() {
  answer Return
  windows_wait "$1"
}

# What the program's message box on screen says.
box_text() { wine "$bin/box_text.exe" Dorv | tr -d '\r'; }

# Where the program keeps its data.
local_data=$(wait_until 30 local_appdata)/app.dorv.desktop || fail "no LocalAppData folder in the Wine prefix"
rm -rf "$local_data"

wine reg delete "$key" /f >/dev/null 2>&1 || true
windows_start "$bin/dorv-desktop.exe"
answer_and_wait "$WINDOWS_STARTED"
[ "$code" = 1 ] || fail "missing runtime: exit code $code, expected 1"
[ ! -e "$work/record.txt" ] || fail "a server started without a runtime"

wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null

# The user's LocalAppData folder that cannot be found (named where nothing
# is) does not stop the shell while it is built: the steps before the data
# folder's still speak first, then the data folder's step says it with its
# own text; no server is started.
folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
kept=$(wine reg query "$folders" /v 'Local AppData' 2>/dev/null | tr -d '\r' |
  sed -n 's/^ *Local AppData *REG_EXPAND_SZ *//p')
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
if [ -n "$kept" ]; then
  wine reg add "$folders" /v 'Local AppData' /t REG_EXPAND_SZ /d "$kept" /f >/dev/null
else
  wine reg delete "$folders" /v 'Local AppData' /f >/dev/null
fi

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
rm "$work/app/projetos.json"

windows_start "$bin/dorv-desktop.exe"
first=$WINDOWS_STARTED
answer n
for _ in $(seq 100); do [ -e "$local_data/.migracao-recusada" ] && break; sleep 0.1; done
[ -e "$local_data/.migracao-recusada" ] || fail "the refusal was not remembered in $local_data"
wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "no message about the window"
[ -s "$work/record.txt" ] || fail "the server was not started before the window"
second=0
WINDOWS_TIMEOUT=30 windows_run "$bin/dorv-desktop.exe" || second=$?
[ "$second" = 0 ] || fail "second instance: exit code $second, expected 0"
answer_and_wait "$first"
wine reg delete "$key" /f >/dev/null 2>&1 || true
[ "$code" = 1 ] || fail "failed window: exit code $code, expected 1"
# Closing the job ended the server with the program.
for _ in $(seq 50); do pgrep -f standin_server.exe >/dev/null || break; sleep 0.1; done
! pgrep -f standin_server.exe >/dev/null || fail "the server outlived the program"

# The offer answered Yes, with real Node.js for Windows running the old
# installation's own import script: its projects and conversations arrive in
# a fresh data folder, and the start goes on to the window (which fails
# here). The data folder is then as the steps below expect it.
old_app=$work/antigo
mkdir -p "$old_app/src/backend" "$old_app/conversas"
cp "$repo/src/backend/migrar.mjs" "$repo/src/backend/server.mjs" "$old_app/src/backend/"
printf '[{"nome":"Projeto antigo"}]\n' >"$old_app/projetos.json"
printf '{"mensagens":[]}\n' >"$old_app/conversas/c1.json"
rm -rf "$local_data"
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null
DORV_APP_DIR=$(winepath -w "$old_app") DORV_NODE=${DORV_WINDOWS_NODE:?} windows_start "$bin/dorv-desktop.exe"
importing=$WINDOWS_STARTED
answer y
wait_for_window "$PROGRAM_TITLE" 60 >/dev/null || fail "import: the start did not go on"
said=$(wait_until 10 box_text) || fail "import: the box on screen says nothing"
[[ $said == "não consegui abrir a janela: "* ]] || fail "import: the box on screen is not the window's: $said"
cmp -s "$old_app/projetos.json" "$local_data/projetos.json" || fail "import: the projects were not copied"
cmp -s "$old_app/conversas/c1.json" "$local_data/conversas/c1.json" || fail "import: the conversations were not copied"
answer_and_wait "$importing"
wine reg delete "$key" /f >/dev/null 2>&1 || true
[ "$code" = 1 ] || fail "import: failed window: exit code $code, expected 1"
rm -rf "$local_data"
mkdir -p "$local_data"
: >"$local_data/.migracao-recusada"

standin=$work/standin
mkdir -p "$standin" "$work/e2e"
cp "$bin/dorv-desktop.exe" "$bin/../standin-webview2/WebView2Loader.dll" "$standin/"
record=$work/webview.txt
opened=$work/opened.txt
export_windows_path STANDIN_WEBVIEW2_RECORD "$record"
export STANDIN_WEBVIEW2_COMMANDS="\\\\.\\pipe\\dorv-standin-$$"
export DORV_NODE=${DORV_WINDOWS_NODE:?Node.js for Windows (scripts/wine-tests.sh sets it)}
export_windows_path DORV_APP_DIR "$repo/desktop/tests/fixtures/e2e-app"
export_windows_path E2E_RECORD "$work/e2e"
# The desktop's browser, replaced by a recorder of what it is given (Wine
# reads the handler from the machine's classes only; the prefix is the
# tests' own).
for scheme in http https; do
  wine reg add "HKCR\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
    /d "C:\\windows\\system32\\cmd.exe /c echo %1>>$(winepath -w "$opened")" /f >/dev/null
done
wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null
mkdir -p "$local_data"

# A runtime that fails says so in the message the window's failure always
# had, once the window is asked for, never before: the server has started.
# The stand-in fails each step with ERROR_FILE_NOT_FOUND, which Wine calls
# "File not found.", or as asked (Wine has no text for ERROR_INVALID_STATE). A failed controller is asked for once more
# from a new environment, as the runtime advises, but not after
# ERROR_INVALID_STATE (options that do not match a running browser's):
# "<what the stand-in is asked>|<its error>|<Wine's text>|<environments made>".
for case in 'environment_call|0x80070002|File not found.|1' \
  'environment|0x80070002|File not found.|1' \
  'controller|0x80070002|File not found.|2' \
  'controller invalid_state|0x8007139f|erro do Windows 2147947423|1'; do
  IFS='|' read -r asked error text environments <<<"$case"
  step=${asked%% *}
  rm -f "$work/record.txt" "$record"
  STANDIN_WEBVIEW2_FAIL=$asked DORV_NODE=$(winepath -w "$bin/standin_server.exe") DORV_APP_DIR=$(winepath -w "$work/app") \
    windows_start "$standin/dorv-desktop.exe"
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
rm -f "$record"

command() { windows_run "$bin/../standin-webview2/standin_command.exe" "$@" || fail "command not delivered: $*"; }
recorded() { grep -qxF -- "$1" "$record"; }
wait_recorded() { wait_until 30 recorded "$1" || fail "${2:-not in the record: $1}"; }
# cmd's echo ends its lines with CR LF.
opened_in_browser() { tr -d '\r' <"$opened" 2>/dev/null | grep -qxF -- "$1"; }

rm "$local_data/.migracao-recusada"
windows_start "$standin/dorv-desktop.exe"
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
command navigate_starting "$own/projetos"
wait_recorded "navigation_starting $own/projetos cancelled=0" "the server's own page was cancelled"
command navigate_starting "$own/busca?q=100%"
wait_recorded "navigation_starting $own/busca?q=100% cancelled=0" "an own address with a stray % was cancelled"
command navigate_starting https://example.com/externo
wait_recorded "navigation_starting https://example.com/externo cancelled=1"
wait_until 30 opened_in_browser https://example.com/externo || fail "a web address did not reach the browser"
command navigate_starting mailto:alguem@example.com
wait_recorded "navigation_starting mailto:alguem@example.com cancelled=1"
command frame_navigation file:///c:/windows/win.ini
wait_recorded "frame_navigation_starting file:///c:/windows/win.ini cancelled=1"
command new_window https://example.com/janela
wait_recorded "new_window https://example.com/janela handled=1"
wait_until 30 opened_in_browser https://example.com/janela || fail "a new window's web address did not reach the browser"
command new_window "$own/outra"
wait_recorded "new_window $own/outra handled=1"
! grep -q 'mailto\|/outra' "$opened" || fail "the browser got what it should not: $(cat "$opened")"

# The own origin: every request of every frame and worker filtered, through
# the call that replaced the deprecated one; the page with a nonce of its own
# in body and header, each time another; any other path is not found.
recorded 'filter https://dorv.invalid/* all sources=all' || fail "the own origin is not filtered for every source"
! recorded 'filter https://dorv.invalid/* all' || fail "the own origin's filter used the deprecated call"
command resource https://dorv.invalid/index.html
command resource https://dorv.invalid/index.html
command resource https://dorv.invalid/nada
wait_until 30 grep -q '^resource https://dorv.invalid/nada status=404' "$record" || fail "an unknown own path was served"
nonces=$(grep '^resource https://dorv.invalid/index.html status=200' "$record" |
  sed -n "s/.*style-src 'nonce-\([A-Za-z0-9+\/=_-]*\)'.*/\1/p")
[ "$(echo "$nonces" | sort -u | wc -l)" = 2 ] || fail "the own page did not get a fresh nonce each time: $nonces"
for nonce in $nonces; do
  grep "^resource https://dorv.invalid/index.html status=200" "$record" | grep -q "body=.*$nonce" ||
    fail "the page's body does not carry its header's nonce $nonce"
done

command script_dialog alert
wait_recorded "script_dialog alert accepted=1 result="
command script_dialog confirm
wait_recorded "script_dialog confirm accepted=0 result="
command window_close
wait_recorded window_close_requested
command process_failed render_exited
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
