#!/usr/bin/env bash
# `make bench`: the benchmark programs built, then every benchmark in a
# private X session. Usage: bench/run.sh <shell build folder> [bench build folder]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
shell_build=$(cd "${1:-$repo/build}" && pwd)
bench_build="${2:-$repo/build-bench}"

cmake -S "$repo/bench" -B "$bench_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$bench_build" -j "$(nproc)" >/dev/null

source "$repo/scripts/xsession.sh"
xsession_start
/usr/bin/python3 "$repo/bench/bench.py" "$shell_build/bin" "$bench_build/bin" "$repo/bench/app"
