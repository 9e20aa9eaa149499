#!/usr/bin/env bash
# The session's end signals the program and its job keeper at once (systemd:
# SIGTERM, also SIGHUP), and a lost display ends the program from outside:
# either way the server is asked to stop before anything is ended, and
# nothing is left after. A second signal during a slow stop ends the program
# at once. A new start while an old keeper still waits for its server starts
# no server of its own until that one has gone, and gives up with a message
# when the data folder stays in use.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=desktop/tests/e2e/faults.sh
source "$(dirname "$0")/faults.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"
data="$XDG_DATA_HOME/app.dorv.desktop"

# The kernel keeps only the first 15 characters of a command's name.
keeper_of() {
  local pid
  for pid in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = dorv-desktop-jo ] && echo "$pid"
  done
  return 0
}

# The program on the stand-in server with its page shown, everything it
# starts marked; sets shell, window, keeper and server.
start_run() {
  export E2E_TRIAL=$1
  : >"$E2E_RECORD/requests.log"
  start_on_standin
  keeper=$(keeper_of "$shell")
  [ -n "$keeper" ] || fail "$1: no job keeper below the program"
  server=$(recorded_env pid)
}

# The server was asked to stop, with the token, and nothing of the run is left.
# The keeper may ask after the program has gone (a lost display ends the
# program at once), so the request is waited for.
stopped_cleanly() {
  request_arrives '^POST /api/encerrar token$' 15 || fail "$1: the server was not asked to stop"
  local left
  left=$(marked_gone_within "$1" 15) || fail "$1 left: $left"
}

held_connections() { grep -c '^HELD connection' "$E2E_RECORD/requests.log" || true; }
more_held_than() { (($(held_connections) > $1)); }

# The session's end: systemd's SIGTERM alone, a SIGHUP alone, and the SIGTERM
# and SIGHUP it sends one right after the other. None asks anything.
for signals in TERM HUP "TERM HUP"; do
  start_run "signals-${signals// /-}"
  for signal in $signals; do kill -"$signal" "$shell" "$keeper"; done
  wait_exit "$shell" 20
  [ "$EXIT_CODE" = 0 ] || fail "SIG$signals: the program ended with $EXIT_CODE"
  stopped_cleanly "SIG$signals"
done

# The close question is open when the session ends: nobody answers it.
echo '{"ativos":1,"naoSalvos":0}' >"$E2E_RECORD/atividade.json"
start_run question
close_window "$window"
wait_for_dialog "$window" 15 >/dev/null || fail "no close question"
kill -TERM "$shell" "$keeper"
wait_exit "$shell" 20
[ "$EXIT_CODE" = 0 ] || fail "with the question open: the program ended with $EXIT_CODE"
stopped_cleanly "with the question open"
rm "$E2E_RECORD/atividade.json"

# A server that takes its stop request and never answers: a second SIGTERM
# while the program still waits for it ends the program at once, and the
# keeper, which then hears the program gone unasked, still asks the server.
E2E_DEAF=1 start_run slow
kill -TERM "$shell" "$keeper"
wait_until 15 more_held_than 0 || fail "the program did not try to stop the deaf server"
held=$(held_connections)
kill -TERM "$shell"
wait_exit "$shell" 10
[ "$EXIT_CODE" = $((128 + 15)) ] || fail "a second SIGTERM: the program ended with $EXIT_CODE"
wait_until 15 more_held_than "$held" || fail "the keeper did not try to stop the deaf server"
left=$(marked_gone_within slow 20) || fail "a second SIGTERM left: $left"

# The program ends by itself (killed), the keeper gives its deaf server the
# wait: a start meanwhile starts its server only once the old one is gone.
E2E_DEAF=1 start_run old
old_server=$server
kill -9 "$shell"
wait "$shell" 2>/dev/null || true
wait_until 15 more_held_than 0 || fail "the keeper did not try to stop the server of a killed program"
process_gone "$old_server" && fail "the old server was gone before the new start could meet it"
E2E_TRIAL=new "$PROGRAM" &
shell=$!
until process_gone "$old_server"; do
  [ "$(recorded_env pid)" = "$old_server" ] || fail "a second server started while the first still ran"
  process_gone "$shell" && fail "the new start ended while the old server ran"
  sleep 0.1
done
request_arrives '^GET /__entrada' 60 || fail "the new start did not load its page once the old server had gone"
window=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no window for the new start"
close_window "$window"
wait_exit "$shell" 20
[ "$EXIT_CODE" = 0 ] || fail "the new start ended with $EXIT_CODE"
left=$(marked_gone_within old 5) || fail "the old run left: $left"

# A data folder that stays in use: the start gives up with a message.
rm -f "$E2E_RECORD/env.json"
# flock holds the lock itself (-o) until its command ends.
E2E_TRIAL=holder flock -o "$data/.servidor.lock" sleep 120 &
holder=$!
lock_taken() { ! flock -n "$data/.servidor.lock" true; }
wait_until 10 lock_taken || fail "the test could not take the data folder's lock"
E2E_TRIAL=refused "$PROGRAM" &
shell=$!
dialog=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no message while the data folder stayed in use"
answer_box "$dialog" Return
wait_exit "$shell" 15
[ "$EXIT_CODE" = 1 ] || fail "the start on a folder in use ended with $EXIT_CODE"
[ ! -e "$E2E_RECORD/env.json" ] || fail "a server started on a folder in use"
# shellcheck disable=SC2046  # one pid per word
kill $(cat /proc/"$holder"/task/*/children)
wait "$holder" 2>/dev/null || true

# The display goes away (the X server ends): GTK ends the program, and the
# keeper asks the server to stop. The last case: this session has no screen
# after it.
start_run display
kill "$XSESSION_XVFB"
wait_exit "$shell" 20
[ "$EXIT_CODE" != timeout ] || fail "the program outlived its display"
stopped_cleanly "the display lost"
echo PASS
