#!/usr/bin/env bash
# An installed copy finds the server beside its executable, in dorv-app, and
# runs it with the Node.js installed beside it, in node/, rather than the
# system's node on the PATH.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
prefix="$E2E_DIR/prefix"
cmake --install "$DORV_BIN/.." --prefix "$prefix" >/dev/null
unset DORV_APP_DIR DORV_NODE
system_node=$(command -v node) || fail "no node on the PATH to pass over"
[ "$(readlink -f "$system_node")" != "$prefix/bin/node/node" ] || fail "the PATH leads to the installed node"

"$prefix/bin/dorv-desktop" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
wait_for_page_loaded 30 || fail "the server's page did not show"
server=''
for pid in $(descendants "$shell"); do
  [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = node ] && server=$pid
done
[ -n "$server" ] || fail "no server process"
[ "$(readlink "/proc/$server/cwd")" = "$prefix/bin/dorv-app" ] ||
  fail "server working folder: $(readlink "/proc/$server/cwd")"
[ "$(readlink "/proc/$server/exe")" = "$prefix/bin/node/node" ] ||
  fail "the server runs on $(readlink "/proc/$server/exe"), not the installed node"

close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
gone_within "$server" 5 || fail "the server outlived the program"
echo PASS
