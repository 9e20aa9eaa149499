# shellcheck shell=bash
# Shared by the fault tests: a seeded run of trials, the processes that one
# start of the program left behind, and mounts made for one test.

# FAULT_SEED repeats a run; without it each run picks its own and says which.
fault_seed() {
  FAULT_SEED=${FAULT_SEED:-$(($(date +%s%N) % 1000000))}
  RANDOM=$FAULT_SEED
  echo "seed $FAULT_SEED (FAULT_SEED=$FAULT_SEED repeats this run)"
}

# Sleeps a random time below the given milliseconds; PAUSE_MS says how long.
random_pause() {
  PAUSE_MS=$((RANDOM % $1))
  sleep "$((PAUSE_MS / 1000)).$(printf %03d $((PAUSE_MS % 1000)))"
}

# Starts the program with a mark in its environment, which everything it
# starts inherits; sets `shell`.
start_marked() {
  E2E_TRIAL=$1 "$PROGRAM" &
  # shellcheck disable=SC2034  # read by the tests that source this file
  shell=$!
}

# The live processes that carry the mark: the program and all it started,
# wherever they were moved in the process tree.
marked_processes() {
  local file pid
  for file in /proc/[0-9]*/environ; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    if grep -qsaz "^E2E_TRIAL=$1\$" "$file" && ! process_gone "$pid"; then echo "$pid"; fi
  done
  return 0
}

# Waits up to the given seconds for no marked process to be left; prints
# the survivors when some are.
marked_gone_within() {
  local mark=$1 seconds=$2 left pid
  local deadline=$((SECONDS + seconds))
  while left=$(marked_processes "$mark") && [ -n "$left" ]; do
    if ((SECONDS >= deadline)); then
      for pid in $left; do echo "$pid $(cat /proc/"$pid"/comm 2>/dev/null)"; done
      return 1
    fi
    sleep 0.2
  done
}

# Mounts a small tmpfs with the given options on the folder, for the rest of
# the test; ends the test as skipped (77) when this system does not allow it.
mount_or_skip() {
  local folder=$1 options=$2
  mkdir -p "$folder"
  if ! mount -t tmpfs -o "$options" tmpfs "$folder" 2>"$E2E_DIR/mount.err"; then
    echo "SKIP: cannot mount a tmpfs here ($(cat "$E2E_DIR/mount.err")); run as root with mount rights"
    exit 77
  fi
  MOUNTS+=("$folder")
}

MOUNTS=()
unmount_all() {
  local folder
  for folder in "${MOUNTS[@]}"; do umount -l "$folder" 2>/dev/null || true; done
  MOUNTS=()
}
