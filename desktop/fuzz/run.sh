#!/usr/bin/env bash
# Builds the fuzz targets in $1 (default build-fuzz) and runs each for
# FUZZ_SECONDS (default 60), starting from its seed corpus. An input that
# makes a target fail is kept next to the seeds, so that every later run
# replays it as a regression case once it is fixed; the run then fails.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
build=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
seeds=desktop/fuzz/corpus

CC=clang-14 CXX=clang++-14 cmake -S desktop/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" || exit 1

failed=()
for program in "$build"/bin/*_fuzz; do
  target=$(basename "$program")
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$work" "$crashes" "$seeds/$target"
  echo "fuzz: $target for ${seconds}s"
  if ! "$program" -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$work" "$seeds/$target" >"$build/$target.log" 2>&1; then
    tail -n 60 "$build/$target.log"
    for input in "$crashes"/*; do
      [ -f "$input" ] && cp "$input" "$seeds/$target/regression-$(basename "$input")"
    done
    echo "fuzz: $target FAILED; the input is kept in $seeds/$target/ (fix the fault, keep the case)"
    failed+=("$target")
    continue
  fi
  grep -E '^stat::number_of_executed_units|^Done|cov:' "$build/$target.log" | tail -n 2
done

if ((${#failed[@]})); then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all targets ran ${seconds}s without a fault"
