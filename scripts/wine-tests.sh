#!/usr/bin/env bash
# Runs the Windows edition's tests under Wine, in a Wine prefix of the build's
# own (made on first use), never the user's.
set -euo pipefail
build=${1:?usage: wine-tests.sh BUILD_FOLDER [ctest options]}
shift
build=$(cd "$build" && pwd)

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-tests: preparing the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
fi
# Node.js refuses the Windows 7 that Wine 8 plays by default.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
# Real Node.js for Windows, for the tests that run Node servers.
DORV_WINDOWS_NODE=$(winepath -w "$(bash "$(dirname "$0")/node-dist.sh" win-x64)")
export DORV_WINDOWS_NODE
wineserver --wait || true
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT

# The drivers: one server for all of them, with Wine's own services started
# here, since services a test's program starts would inherit that test's
# output and keep it open for as long as the server lives.
wineserver --persistent
wine cmd /c exit 0 </dev/null >/dev/null 2>&1
status=0
ctest --test-dir "$build" --output-on-failure -L windows -LE windows_x "$@" || status=$?

# The tests with X windows (labelled windows_x), after the others: Wine's
# desktop belongs to the display it was started on, so each gets a server of
# its own, started in its session (the installer's test in a prefix of its
# own as well).
wineserver --kill >/dev/null 2>&1 || true
wineserver --wait || true
ctest --test-dir "$build" --output-on-failure -L windows_x "$@" || status=$?
exit "$status"
