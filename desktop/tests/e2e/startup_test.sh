#!/usr/bin/env bash
# The program starts the server with its environment, opens the window on the
# entry address, and ends with the window, leaving nothing behind.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"
export DORV_BOOTSTRAP_TICKET=inherited-must-not-pass

xprop_has() {
  xprop -id "$1" "$2" | grep -q "$3"
}

"$PROGRAM" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window titled Dorv appeared"

[ "$(recorded_env cwd)" = "$E2E_APP" ] || fail "server working folder: $(recorded_env cwd)"
token=$(recorded_env env.DORV_TOKEN)
ticket=$(recorded_env env.DORV_BOOTSTRAP_TICKET)
[[ $token =~ ^[0-9a-f]{48}$ ]] || fail "token: $token"
[[ $ticket =~ ^[0-9a-f]{64}$ ]] || fail "ticket: $ticket"
[ "$(recorded_env env.DORV_PORT)" = 0 ] || fail "port: $(recorded_env env.DORV_PORT)"
[ "$(recorded_env env.DORV_DADOS_BASE)" = "$XDG_DATA_HOME/app.dorv.desktop" ] ||
  fail "data folder: $(recorded_env env.DORV_DADOS_BASE)"

request_arrives "^GET /__entrada\\?k=$ticket\$" 30 || fail "no entry request with the ticket"
xprop -id "$window" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ || fail "window not maximized"
# The screen has room for the whole minimum size, so it is the one asked for.
wait_until 10 xprop_has "$window" WM_NORMAL_HINTS 'minimum size: 1024 by 720' ||
  fail "minimum size: $(xprop -id "$window" WM_NORMAL_HINTS)"
[ -d "$XDG_DATA_HOME/app.dorv.desktop/logs" ] || fail "no log folder"

server=$(recorded_env pid)
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing the window: $EXIT_CODE"
gone_within "$server" 5 || fail "the server outlived the program"
echo PASS
