#!/usr/bin/env bash
# The Windows program itself under Wine, in a real X window with openbox: it
# gets as far as this build lets it, and says so through its own messages.
#  1. No web view runtime registered: a message, then exit code 1.
#  2. A runtime registered, old data in the application folder: the offer to
#     copy it, closed without an answer (Escape, then the title bar's close
#     button), records nothing and the start goes on: the server starts, the
#     window cannot be built here, a message says so (exit 1).
#  3. A first run: the one-time import question (answered No, which is
#     remembered in the data folder), the server starts, the window cannot be
#     built here, a message says so, the server ends with the program
#     (exit 1); a second start meanwhile hands over and ends with 0.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
bin=${DORV_WINDOWS_BIN:?}
source "$repo/scripts/xsession.sh"
source "$repo/scripts/window.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/dorv-wine-XXXXXX)
cleanup() {
  xsession_stop
  rm -rf "$work"
}
trap cleanup EXIT
xsession_start

mkdir -p "$work/app/src/backend" "$work/tools"
: >"$work/app/src/backend/server.mjs"
printf '@exit /b 0\r\n' >"$work/tools/git.bat"
printf '@exit /b 0\r\n' >"$work/tools/claude.bat"
export WINEPATH=$(winepath -w "$work/tools")
export DORV_APP_DIR=$(winepath -w "$work/app")
export DORV_NODE=$(winepath -w "$bin/standin_server.exe")
export STANDIN_RECORD=$(winepath -w "$work/record.txt")
key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'

# Runs the command with the next message box's id appended.
on_next_box() {
  local id
  id=$(wait_for_window '^Dorv$' 60) || fail "no message box"
  # Keys through XTEST to the active window: Wine takes synthetic events
  # sent to one window only now and then.
  xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id" 2>/dev/null || true
  "$@" "$id"
  # The box goes before the next one may come.
  wait_until 30 box_gone "$id" || fail "the message box stayed after: $*"
}

box_gone() { ! xdotool search --onlyvisible --name '^Dorv$' 2>/dev/null | grep -qx "$1"; }

press() { xdotool key "$1"; }

# Answers the next message box with a key (Return: OK or Yes; n: No).
answer() { on_next_box press "$1"; }

# Clicks the close button at the right end of the title bar the window
# manager draws around the box. The frame's own geometry says where it is:
# xdotool places a Wine window a title bar's height too low.
click_title_bar_close() {
  local frame x y width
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
  code=0
  wait "$1" || code=$?
}

local_data=$(winepath -u "$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')")/app.dorv.desktop
rm -rf "$local_data"

wine reg delete "$key" /f >/dev/null 2>&1 || true
wine "$bin/dorv-desktop.exe" &
answer_and_wait $!
[ "$code" = 1 ] || fail "missing runtime: exit code $code, expected 1"
[ ! -e "$work/record.txt" ] || fail "a server started without a runtime"

wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null
printf '{"projetos":[]}\n' >"$work/app/projetos.json"
for way in Escape close-button; do
  wine "$bin/dorv-desktop.exe" &
  started=$!
  dismiss "$way"
  wait_for_window '^Dorv$' 60 >/dev/null || fail "$way: the start did not go on after the offer"
  [ -s "$work/record.txt" ] || fail "$way: the server was not started after the offer"
  answer_and_wait "$started"
  [ "$code" = 1 ] || fail "$way: failed window: exit code $code, expected 1"
  [ ! -e "$local_data/.migracao-recusada" ] || fail "$way: an offer closed without an answer was taken for No"
  [ ! -e "$local_data/projetos.json" ] || fail "$way: an offer closed without an answer was taken for Yes"
  rm -f "$work/record.txt"
done
rm "$work/app/projetos.json"

wine "$bin/dorv-desktop.exe" &
first=$!
answer n
for _ in $(seq 100); do [ -e "$local_data/.migracao-recusada" ] && break; sleep 0.1; done
[ -e "$local_data/.migracao-recusada" ] || fail "the refusal was not remembered in $local_data"
wait_for_window '^Dorv$' 60 >/dev/null || fail "no message about the window"
[ -s "$work/record.txt" ] || fail "the server was not started before the window"
second=0
timeout 30 wine "$bin/dorv-desktop.exe" || second=$?
[ "$second" = 0 ] || fail "second start: exit code $second, expected 0"
answer_and_wait "$first"
wine reg delete "$key" /f >/dev/null 2>&1 || true
[ "$code" = 1 ] || fail "failed window: exit code $code, expected 1"
# Closing the job ended the server with the program.
for _ in $(seq 50); do pgrep -f standin_server.exe >/dev/null || break; sleep 0.1; done
! pgrep -f standin_server.exe >/dev/null || fail "the server outlived the program"
echo "ok"
