#!/usr/bin/env bash
# Starts the shell on the reference server. Without a display it runs the
# program in a private X session, waits for the server's first page, saves a
# screenshot, closes the window the way a user would and says where the
# screenshot is.
set -euo pipefail
build=${1:-build}
program="$build/bin/dorv-desktop"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$program"
fi

# shellcheck source=scripts/xsession.sh
source "$(dirname "$0")/xsession.sh"
# shellcheck source=scripts/window.sh
source "$(dirname "$0")/window.sh"
xsession_start
# A demonstration home of its own: the user's real data stays untouched, and
# the one-time import question counts as answered.
export XDG_DATA_HOME="$PWD/$build/run-home"
mkdir -p "$XDG_DATA_HOME/app.dorv.desktop"
: >"$XDG_DATA_HOME/app.dorv.desktop/.migracao-recusada"
screenshot="$build/screenshot.png"

"$program" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || { echo "run: no window appeared" >&2; exit 1; }
wait_for_page_loaded 30 || { echo "run: the server's page did not load" >&2; exit 1; }
import -display "$DISPLAY" -window root "$screenshot"
close_window "$window"
status=0
wait "$shell" || status=$?
echo "run: the program ended with exit code $status; screenshot: $screenshot"
