#!/usr/bin/env bash
# Restarts on request, one after the other (SOAK_RESTARTS, default 20), then
# a normal close. At the end the program holds as many descriptors of the
# kinds its own code opens (pipes, sockets, event and process descriptors,
# devices, files of its data folder) and as many child processes as after the
# first restart; threads may differ by 2 and resident memory may grow by less
# than SOAK_RSS_MIB (default 32 MiB), since the web view's worker threads and
# memory come and go on their own. A leak per restart would exceed both by
# far: one thread or descriptor per restart is 19 after 20 restarts.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
restarts=${SOAK_RESTARTS:-20}
rss_tolerance_kib=$((${SOAK_RSS_MIB:-32} * 1024))
start_on_standin

# One restart on request: the server ends with 75, a new one comes up and
# the window loads its root page.
restart() {
  local before
  before=$(recorded_env pid)
  : >"$E2E_RECORD/requests.log"
  server_request POST /api/reiniciar
  request_arrives '^GET /( |$)' 30 || fail "restart $1: the window did not reload"
  [ "$(recorded_env pid)" != "$before" ] || fail "restart $1: the server was not restarted"
}

# Descriptors, threads, direct children and resident KiB of the program, once
# the page has settled (the web view closes what the old page held a moment
# after the new one loads).
# The web view's memory monitor opens files of /proc and /sys when it first
# looks, and its shared memory comes and goes: those are not counted.
own_descriptors() {
  local fd
  for fd in /proc/"$shell"/fd/*; do readlink "$fd"; done | grep -cE '^(pipe:|socket:|anon_inode:|/dev/|'"$XDG_DATA_HOME"')'
}

measure() {
  sleep 1
  echo "$(own_descriptors) $(ls /proc/"$shell"/task | wc -l)" \
    "$(cat /proc/"$shell"/task/*/children | wc -w) $(awk '/VmRSS/ {print $2}' /proc/"$shell"/status)"
}

restart 1
read -r fds threads children rss <<<"$(measure)"
echo "after 1 restart: $fds descriptors, $threads threads, $children children, $rss KiB resident"
for n in $(seq 2 "$restarts"); do restart "$n"; done
read -r fds_end threads_end children_end rss_end <<<"$(measure)"
echo "after $restarts restarts: $fds_end descriptors, $threads_end threads, $children_end children, $rss_end KiB resident"

[ "$fds_end" = "$fds" ] || fail "descriptors: $fds after 1 restart, $fds_end after $restarts"
((threads_end - threads <= 2 && threads - threads_end <= 2)) || fail "threads: $threads after 1 restart, $threads_end after $restarts"
[ "$children_end" = "$children" ] || fail "children: $children after 1 restart, $children_end after $restarts"
((rss_end - rss < rss_tolerance_kib)) || fail "resident memory grew by $((rss_end - rss)) KiB"

server=$(recorded_env pid)
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
gone_within "$server" 5 || fail "the server outlived the program"
echo PASS
