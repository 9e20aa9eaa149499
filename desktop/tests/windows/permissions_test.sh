#!/usr/bin/env bash
# What the Windows program's pages are granted, on the stand-in runtime
# (webview2_standin/standin.cpp), in a real X window under Wine with real
# Node.js for Windows running the fixture server:
#  - notifications: allowed for the server's own origin, denied for another
#    and for a sandboxed frame's opaque origin ("null");
#  - several automatic downloads (an export of several files): allowed for
#    the server's own origin, left to the runtime for another;
#  - the camera, and the rest: left to the runtime, untouched;
#  - a notification of the server's page is left to the runtime to show;
#    shown while another window is in front, the window asks for attention
#    (FlashWindowEx, which flashes it until the person comes to it); shown
#    while the window is in front, nothing more; on a runtime without that
#    event, the runtime shows it as it does by default.
set -euo pipefail
# shellcheck source=desktop/tests/windows/story.sh
source "$(dirname "$0")/story.sh"

standin_story_begin permissions
# The import refused already.
: >"$local_data/.migracao-recusada"


# Starts the program with a record of its own (`record`), on the stand-in's
# environment as it stands, and waits for its page: `program`, `main`, `own`.
start_program() {
  record=$work/$1.txt
  STANDIN_WEBVIEW2_RECORD=$(winepath -w "$record") windows_start "$work/standin/dorv-desktop.exe"
  program=$WINDOWS_STARTED
  wait_until 90 grep -qs '^navigate http://127\.0\.0\.1:[0-9]*/__entrada' "$record" ||
    fail "the entry address was not loaded"
  main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
  local port
  port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
  own=http://127.0.0.1:$port
}

start_program webview

# "<kind> <origin> <state>": what the program leaves each request with.
for case in "notifications $own allow" \
  'notifications https://example.com deny' \
  'notifications null deny' \
  "multiple_automatic_downloads $own allow" \
  'multiple_automatic_downloads https://example.com default' \
  "camera $own default" \
  "microphone $own default"; do
  read -r kind origin state <<<"$case"
  standin_command permission "$kind" "$origin"
  wait_until 30 grep -q "^permission $kind $origin " "$record" || fail "$kind from $origin: no answer"
  recorded "permission $kind $origin state=$state saves_in_profile=1 deferred=0" ||
    fail "$kind from $origin: $(grep "^permission $kind $origin " "$record"), expected state=$state"
done

# Under Wine, FlashWindowEx asks the window manager to mark the window as
# demanding attention: a _NET_WM_STATE message for it sent to the root
# window, with a mask openbox does not listen to. The test listens there
# itself, for the main window's.
stdbuf -oL xev -root -event substructure >"$work/root.log" 2>&1 &
listener=$!
flashes() {
  grep -A1 "^ClientMessage event, .* window $(printf '0x%x' "$main")," "$work/root.log" |
    grep -c '(_NET_WM_STATE)' || true
}
flashed() { [ "$(flashes)" -gt 0 ]; }
xmessage -title Outra 'Outra janela' &
other=$!
outra=$(wait_for_window '^Outra$' 30) || fail "no other window"
wait_until 30 grep -q '^MapNotify' "$work/root.log" || fail "the root window is not listened to"
window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
shown=0
notify() {
  shown=$((shown + 1))
  standin_command notification "$own" "Conversa $shown concluída"
  wait_recorded "notification $own handled=0 title=Conversa $shown concluída" "notification $shown was not left to the runtime"
}

# With the window in front, a notification is the runtime's alone.
give_until 5 window_active "$main" -- xdotool windowactivate --sync "$main" || fail "the window was not activated"
notify
sleep 1
! flashed || fail "the window asked for attention while in front"

# With another window in front, the window asks for attention.
give_until 5 window_active "$outra" -- xdotool windowactivate --sync "$outra" || fail "the other window was not activated"
notify
wait_until 30 flashed || fail "the window did not ask for attention while another was in front"
kill "$other" "$listener" 2>/dev/null || true
! grep '^off_ui_thread' "$record" || fail "the runtime was used off its UI thread"
close_window "$main"
windows_wait "$program"
[ "$code" = 0 ] || fail "closing: exit code $code, expected 0"

# A runtime older than ICoreWebView2_24 has no NotificationReceived: the
# permissions are answered all the same, and a notification is the
# runtime's to show, as it does by default.
STANDIN_WEBVIEW2_NEWEST=23 start_program older
recorded 'interface_refused ICoreWebView2_24' || fail "the program did not ask for ICoreWebView2_24"
! recorded 'add_handler NotificationReceived' || fail "a handler was added to an event the runtime does not have"
standin_command permission notifications "$own"
wait_recorded "permission notifications $own state=allow saves_in_profile=1 deferred=0" \
  "the server's page was not allowed notifications on an older runtime"
standin_command notification "$own" 'Conversa concluída'
wait_recorded "notification $own handled=0 title=Conversa concluída" "the notification was not left to the runtime"
wine reg delete "$key" /f >/dev/null 2>&1 || true
echo ok
