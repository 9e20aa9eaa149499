# shellcheck shell=bash
# Shared by the end-to-end tests: a private X session with openbox, a private
# home for the program, and checks that read like the test's story.
set -euo pipefail

# shellcheck source=scripts/xsession.sh
source "$DORV_REPO/scripts/xsession.sh"
# shellcheck source=scripts/window.sh
source "$DORV_REPO/scripts/window.sh"

PROGRAM="$DORV_BIN/dorv-desktop"
E2E_APP="$DORV_TEST_FIXTURES/e2e-app"

# A fresh X session and a fresh user home: data, cache and runtime folders.
# The import question counts as answered unless the test says --fresh-data.
e2e_begin() {
  E2E_DIR=$(mktemp -d /tmp/dorv-e2e-XXXXXX)
  mkdir -p "$E2E_DIR/record" "$E2E_DIR/data" "$E2E_DIR/cache" "$E2E_DIR/runtime"
  chmod 700 "$E2E_DIR/runtime"
  export XDG_DATA_HOME="$E2E_DIR/data" XDG_CACHE_HOME="$E2E_DIR/cache"
  export XDG_RUNTIME_DIR="$E2E_DIR/runtime" XDG_CONFIG_HOME="$E2E_DIR/config"
  export E2E_RECORD="$E2E_DIR/record" NO_AT_BRIDGE=1
  # Dialog buttons in English, so that keys can name them.
  export LC_ALL=C.UTF-8 LANGUAGE=C
  unset XDG_SESSION_ID
  if [ "${1:-}" != --fresh-data ]; then
    mkdir -p "$XDG_DATA_HOME/app.dorv.desktop"
    : >"$XDG_DATA_HOME/app.dorv.desktop/.migracao-recusada"
  fi
  # Git and Claude Code present, so that no tool warning joins the windows.
  mkdir -p "$E2E_DIR/tools"
  for tool in git claude; do
    printf '#!/bin/sh\nexit 0\n' >"$E2E_DIR/tools/$tool"
    chmod +x "$E2E_DIR/tools/$tool"
  done
  export PATH="$E2E_DIR/tools:$PATH"
  xsession_start
  trap e2e_end EXIT
}

e2e_end() {
  local status=$? pid
  for pid in $(jobs -p); do
    [ "$pid" = "${XSESSION_WM:-}" ] || [ "$pid" = "${XSESSION_XVFB:-}" ] || kill -9 "$pid" 2>/dev/null || true
  done
  xsession_stop
  # The web engine's processes end a moment after the program and may still
  # be writing their shader cache into the folder.
  local tries=50
  until rm -rf "$E2E_DIR" 2>/dev/null; do
    ((tries-- > 0)) || break
    sleep 0.1
  done
  exit "$status"
}

# Waits for a background process of this shell to end within the given
# seconds and sets EXIT_CODE to its exit code ("timeout" when it did not end).
# shellcheck disable=SC2034  # EXIT_CODE is read by the tests that source this file
wait_exit() {
  EXIT_CODE=timeout
  wait_until "$2" process_gone "$1" || return 0
  EXIT_CODE=0
  wait "$1" || EXIT_CODE=$?
}

# True when no process with this id is left (a zombie counts as gone).
process_gone() {
  ! kill -0 "$1" 2>/dev/null || [ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" = Z ]
}

# Waits up to the given seconds for the process to be gone.
gone_within() {
  wait_until "$2" process_gone "$1"
}

# A JSON field of the stand-in server's record.
recorded_env() {
  node -e 'const r = require(process.argv[1]); const v = process.argv[2].split(".").reduce((o, k) => o?.[k], r); console.log(v ?? "")' \
    "$E2E_RECORD/env.json" "$1"
}

# Every process below the given one, at this moment.
descendants() {
  local pid child
  for pid in "$@"; do
    for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
      echo "$child"
      descendants "$child"
    done
  done
}

# Kills every page process of the shell, since the web view may keep a spare
# one beside the page's own.
kill_page_processes() {
  local pid found=''
  for pid in $(descendants "$shell"); do
    # The kernel keeps only the first 15 characters of a command's name.
    [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = WebKitWebProces ] && found="$found $pid"
  done
  [ -n "$found" ] || fail "no page process found"
  kill -9 $found
}

# True when a line of the request log matches.
requested() {
  grep -qE "$1" "$E2E_RECORD/requests.log" 2>/dev/null
}

# Waits up to the given seconds for a line of the request log to match.
request_arrives() {
  wait_until "$2" requested "$1"
}

# Prints the id of a message box beside the main window, waiting at most the
# given seconds.
wait_for_dialog() {
  wait_until "$2" box_beside "$1"
}

# How many message boxes are open beside the main window.
dialogs_open() {
  xdotool search --onlyvisible --name "$PROGRAM_TITLE" 2>/dev/null | grep -vc "^$1\$" || true
}

# True when the window has the keyboard focus.
window_active() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# A close request shows first in the server's log: the close flow asks for
# the activity before anything else (a deaf server logs the connection).
activity_queries() {
  local count
  count=$(grep -cE '^(GET /api/atividade|HELD connection)' "$E2E_RECORD/requests.log" 2>/dev/null) || true
  echo "${count:-0}"
}
close_mark() { activity_queries; }
close_seen() { (($(activity_queries) > ${1:-0})); }

# What a failing test shows besides the windows on screen: the program's
# threads and the server's logs (its requests with the time each came, UTC).
fail_details() {
  [ -n "${shell:-}" ] && show_threads "$shell"
  show_log_tail "$E2E_RECORD/requests.timed.log" 25
  show_log_tail "$XDG_DATA_HOME/app.dorv.desktop/logs/node.err.log"
}

# Sends a request to the server the way the shell does, with its token.
server_request() {
  local method=$1 path=$2
  node -e 'fetch(`http://127.0.0.1:${process.argv[1]}${process.argv[3]}`, {method: process.argv[2], headers: {"X-Dorv-Token": process.argv[4]}}).then(r => r.text(), () => {})' \
    "$(cat "$E2E_RECORD/port")" "$method" "$path" "$(recorded_env env.DORV_TOKEN)"
}

# Starts the program on the stand-in server and waits for its window to load
# the entry address; sets `shell` (its pid) and `window`.
start_on_standin() {
  export DORV_APP_DIR="$E2E_APP"
  "$PROGRAM" &
  shell=$!
  window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
  request_arrives '^GET /__entrada' 30 || fail "the window did not load the entry address"
}

# The id of a visible window of the program other than the given ones and
# other than its message boxes; fails when there is none.
other_window() {
  local id
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$(xdotool getwindowpid "$id" 2>/dev/null)" = "$shell" ] || continue
    [[ " $* " == *" $id "* ]] && continue
    [[ "$(xdotool getwindowname "$id" 2>/dev/null)" =~ $PROGRAM_TITLE ]] && continue
    echo "$id"
    return 0
  done
  return 1
}

# Prints the id of such a window, waiting at most the given seconds.
wait_for_other_window() {
  local seconds=$1
  shift
  wait_until "$seconds" other_window "$@"
}

# Answers the save dialog with TARGET typed over the name it proposes, then
# Return, and waits for a file to arrive there: save_through DIALOG TARGET.
save_through() {
  local dialog=$1 target=$2
  save_as() {
    window_shown "$dialog" || return 0
    press_on "$dialog" ctrl+a
    xdotool type --delay 20 "$target"
    xdotool key --clearmodifiers Return
  }
  give_until 5 window_absent "$dialog" -- save_as || fail "the save dialog stayed"
  wait_until 15 test -s "$target" || fail "nothing was saved at $target"
  # The download writes its last bytes after the file appears.
  sleep 0.5
}
