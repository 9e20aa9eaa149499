#!/usr/bin/env bash
# The end of the person's session (logout, shutdown, restart) for the Windows
# program, in a real X window under Wine on the stand-in runtime, with real
# Node.js for Windows running the fixture server. The system is played by
# end_session.exe, which sends the session's messages to each top-level
# window of the program, in turn, as Windows does:
#  - asked whether the session may end while the server reports
#    conversations running or files unsaved, the program holds it (FALSE);
#    the end called off (WM_ENDSESSION FALSE), the program and the server go
#    on and nothing is asked to stop;
#  - with nothing to lose it lets the session end (TRUE), and a forced end
#    at once, without asking the server;
#  - the session ending (WM_ENDSESSION TRUE), the message is never answered:
#    the program asks the server to stop, then ends with 0, still holding it.
set -euo pipefail
# shellcheck source=desktop/tests/windows/story.sh
source "$(dirname "$0")/story.sh"

standin_story_begin session
requests=$work/e2e/requests.log
# The import refused already.
: >"$local_data/.migracao-recusada"

# The system's side: end_session.exe's answer, for the program's main window.
system_says() { wine "$bin/end_session.exe" DorvDesktopWindow "$@" | tr -d '\r'; }
posted_stop() { grep -q '^POST /api/encerrar' "$requests"; }
asked_activity() { grep -q '^GET /api/atividade token$' "$requests"; }
server_answers() { node -e 'fetch(process.argv[1]).then(() => process.exit(0), () => process.exit(1))' "$own/"; }
server_gone() { ! server_answers; }

# Asks whether the session may end (FLAGS: logoff or critical) and checks the
# answer. A program that has not taken the session's end yet (just after its
# window shows), or whose server did not answer within the program's short
# bound (a loaded machine), lets the session end: where a hold is expected,
# the system asks again, having called the end off, as after an end that
# another program held.
ask() {
  local flags=$1 expected=$2 said _
  local query=(query)
  [ "$flags" = critical ] && query+=(critical)
  for _ in 1 2 3 4 5; do
    : >"$requests"
    said=$(system_says "${query[@]}") || fail "$flags: the query was not answered"
    [ "$said" = "$expected" ] && return 0
    [ "$expected" = 0 ] || break
    [ "$(system_says cancel)" = returned ] || fail "$flags: the end called off was not answered"
    sleep 1
  done
  fail "$flags: the program answered $said to the session's end, expected $expected"
}

# Each start ends with the session: steps of what the server reports (work
# or none), the query's flags, the answer expected, and what the system does
# then (cancel: calls the end off; end: ends the session).
runs=0
for run in 'work logoff 0 cancel|none logoff 1 end' 'work logoff 0 cancel|work critical 1 end'; do
  runs=$((runs + 1))
  record=$work/webview-$runs.txt
  rm -f "$requests"
  STANDIN_WEBVIEW2_RECORD=$(winepath -w "$record") windows_start "$work/standin/dorv-desktop.exe"
  program=$WINDOWS_STARTED
  wait_until 90 grep -qs '^navigate http://127\.0\.0\.1:[0-9]*/__entrada' "$record" || fail "the entry address was not loaded"
  wait_for_window "$PROGRAM_TITLE" 30 >/dev/null || fail "no main window"
  port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
  own=http://127.0.0.1:$port
  IFS='|' read -r -a steps <<<"$run"
  for step in "${steps[@]}"; do
    read -r activity flags expected next <<<"$step"
    if [ "$activity" = work ]; then
      printf '{"ativos":1,"naoSalvos":2}' >"$work/e2e/atividade.json"
    else
      rm -f "$work/e2e/atividade.json"
    fi
    ask "$flags" "$expected"
    if [ "$flags" = critical ]; then
      ! asked_activity || fail "a forced end asked the server"
    else
      asked_activity || fail "$step: the server was not asked what would be lost"
    fi
    if [ "$next" = cancel ]; then
      [ "$(system_says cancel)" = returned ] || fail "$step: the end called off was not answered"
      sleep 1
      kill -0 "$program" 2>/dev/null || fail "$step: the end called off ended the program"
      server_answers || fail "$step: the end called off ended the server"
      ! posted_stop || fail "$step: the end called off asked the server to stop"
    else
      said=$(system_says end) || fail "$step: the session's end could not be told"
      # Read as the program has just ended.
      stopped=no
      if posted_stop; then stopped=yes; fi
      [ "$said" = ended ] || fail "$step: the session's end was answered ($said) before the program ended"
      [ "$stopped" = yes ] || fail "$step: the program ended without asking the server to stop"
      windows_wait "$program"
      [ "$code" = 0 ] || fail "$step: exit code $code, expected 0"
      wait_until 30 server_gone || fail "$step: the server outlived the program"
    fi
  done
done
wine reg delete "$key" /f >/dev/null 2>&1 || true
echo ok
