# shellcheck shell=bash
# What the Windows tests ask of Wine: the prefix's LocalAppData folder, and
# starting Windows programs and reading the exit code Windows gave them,
# through exit_code.exe rather than from `wine`'s own status: Wine's
# server may end a process's Unix side with SIGKILL on its way out, after the
# code was recorded (run_suite.sh says when). Source it with WINDOWS_BIN set to
# the folder that holds exit_code.exe.

# An absolute Unix path as Windows programs see it: below the prefix's drive
# folders on that drive (an uninstaller judges where it was installed by where
# it runs from), anywhere else on drive Z:, Wine's view of the whole system.
windows_path() {
  local path=$1
  if [[ $path == */dosdevices/[a-z]:/* ]]; then
    path=${path##*/dosdevices/}
    printf '%s' "${path//\//\\}"
  else
    printf 'Z:%s' "${path//\//\\}"
  fi
}

# Exports the variable NAME as the Windows form of PATH, for the Windows
# programs started from here: export_windows_path NAME PATH.
export_windows_path() {
  local value
  value=$(winepath -w "$2") || return 1
  export "$1=$value"
}

# Runs the program (an absolute Unix path) with its arguments, waits for it
# at most WINDOWS_TIMEOUT seconds (600 by default), and ends with its exit
# code (2 when there is none).
windows_run() {
  local result code
  result=$(mktemp /tmp/dorv-exit-XXXXXX)
  timeout "${WINDOWS_TIMEOUT:-600}" wine "$WINDOWS_BIN/exit_code.exe" "$(windows_path "$result")" \
    "$(windows_path "$1")" "${@:2}"
  code=$(tr -d '\r' <"$result" 2>/dev/null)
  rm -f "$result"
  return "${code:-2}"
}

# Starts the program in the background; WINDOWS_STARTED is the process to
# pass to windows_wait.
windows_start() {
  local result
  result=$(mktemp /tmp/dorv-exit-XXXXXX)
  wine "$WINDOWS_BIN/exit_code.exe" "$(windows_path "$result")" "$(windows_path "$1")" "${@:2}" &
  WINDOWS_STARTED=$!
  printf -v "WINDOWS_RESULT_$WINDOWS_STARTED" '%s' "$result"
}

# Waits for a program started with windows_start and sets `code` to its exit
# code ("none" when it left none).
windows_wait() {
  local name="WINDOWS_RESULT_$1"
  wait "$1" || true
  code=$(tr -d '\r' <"${!name}" 2>/dev/null) || true
  rm -f "${!name}"
  code=${code:-none}
}

# Ends every Windows process of the prefix and its server, and waits for
# them: a test ends the Wine session it started, since a process left behind
# (Wine can leave a child stuck in its start when its parent ends meanwhile)
# would hold the server, its services and the test's output open.
windows_session_end() {
  wineserver --kill >/dev/null 2>&1 || true
  wineserver --wait >/dev/null 2>&1 || true
}

# The Wine prefix's LocalAppData folder as a Unix path. The first Wine command
# of a fresh wineserver may answer nothing: call it through wait_until.
local_appdata() {
  local windows
  windows=$(wine cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
  [[ $windows == [A-Za-z]:\\* ]] && winepath -u "$windows" 2>/dev/null | grep '^/'
}

# The start of a story with X windows: a private X session; a work folder,
# `work`, gone at the end with the Wine session the story started; Git and
# Claude Code present in `work`/tools; `key`, where the web view runtime is
# registered; no data folder yet at `local_data`. What a failing step shows
# besides the windows on screen: the program's threads (where the story sets
# `program`), what the stand-in runtime recorded (`record`, where the story
# sets one), the server's requests and log. NAME goes into the folder's name.
#   wine_story_begin NAME
wine_story_begin() {
  work=$(mktemp -d "/tmp/dorv-wine-$1-XXXXXX")
  xsession_start
  trap wine_story_end EXIT
  # shellcheck disable=SC2034  # read by the stories that source this file
  key='HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
  mkdir -p "$work/tools"
  printf '@exit /b 0\r\n' >"$work/tools/git.bat"
  printf '@exit /b 0\r\n' >"$work/tools/claude.bat"
  export_windows_path WINEPATH "$work/tools"
  local_data=$(wait_until 30 local_appdata)/app.dorv.desktop || fail "no LocalAppData folder in the Wine prefix"
  rm -rf "$local_data"
  fail_details() {
    [ -n "${program:-}" ] && show_threads "$program"
    show_log_tail "${record:-/nonexistent}" 25
    show_log_tail "$work/e2e/requests.timed.log" 25
    show_log_tail "${local_data:-/nonexistent}/logs/node.err.log"
  }
}

wine_story_end() {
  windows_session_end
  xsession_stop
  rm -rf "$work"
}

# The start of a story with X windows on the stand-in runtime: a story begun
# as wine_story_begin begins it, with the program beside the stand-in's
# loader in `work`/standin, on real Node.js for Windows running the fixture
# server, which records into `work`/e2e; the runtime registered, its
# commands on a pipe of the story's own; a fresh, empty data folder. NAME
# goes into the folder's and the pipe's names.
#   standin_story_begin NAME
standin_story_begin() {
  wine_story_begin "$1"
  mkdir -p "$work/e2e" "$work/standin" "$local_data"
  cp "$WINDOWS_BIN/dorv-desktop.exe" "$WINDOWS_BIN/../standin-webview2/WebView2Loader.dll" "$work/standin/"
  local repo
  repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
  export DORV_NODE=${DORV_WINDOWS_NODE:?Node.js for Windows (scripts/wine-tests.sh sets it)}
  export_windows_path DORV_APP_DIR "$repo/desktop/tests/fixtures/e2e-app"
  export_windows_path E2E_RECORD "$work/e2e"
  export STANDIN_WEBVIEW2_COMMANDS="\\\\.\\pipe\\dorv-standin-$1-$$"
  wine reg add "$key" /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null
}

# What the stand-in runtime records goes to `work`/webview.txt (`record`);
# a story that starts the program in another way names that file itself.
standin_record_begin() {
  record=$work/webview.txt
  export_windows_path STANDIN_WEBVIEW2_RECORD "$record"
}

# Raises one of the stand-in runtime's events in the running program (its
# commands: webview2_standin/standin_command.cpp), once the program has
# taken it.
standin_command() {
  windows_run "$WINDOWS_BIN/../standin-webview2/standin_command.exe" "$@" || fail "command not delivered: $*"
}

# Whether the stand-in recorded the line, and waiting for it (a message of
# the story's own, or the line itself, when it never comes).
recorded() { grep -qxF -- "$1" "$record"; }
wait_recorded() { wait_until 30 recorded "$1" || fail "${2:-not in the record: $1}"; }
