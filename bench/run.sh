#!/usr/bin/env bash
# `make bench`: the benchmark programs built, then every benchmark in a
# private X session. Usage: bench/run.sh <shell build folder> [bench build folder]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
shell_build=$(cd "${1:-$repo/build}" && pwd)
bench_build="${2:-$repo/build-bench}"

# The peer's launcher comes from Debian's python3-webview: without it its rows
# would be empty.
if ! dpkg-query -W -f='${Status}' python3-webview 2>/dev/null | grep -q 'install ok installed'; then
  echo "bench: installing python3-webview"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends python3-webview
fi

cmake -S "$repo/bench" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$bench_build" -j "$(nproc)" >/dev/null

# shellcheck source=scripts/xsession.sh
source "$repo/scripts/xsession.sh"
xsession_start
/usr/bin/python3 "$repo/bench/bench.py" "$shell_build/bin" "$bench_build/bin" "$repo/bench/app"
