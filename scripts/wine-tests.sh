#!/usr/bin/env bash
# Runs the Windows edition's tests under Wine, in a Wine prefix of the build's
# own (made on first use), never the user's.
set -euo pipefail
build=${1:?usage: wine-tests.sh BUILD_FOLDER}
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
wineserver --wait || true
# One server for the whole run: each test then starts in a moment.
wineserver --persistent
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
ctest --test-dir "$build" --output-on-failure -L windows
