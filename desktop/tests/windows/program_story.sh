# shellcheck shell=bash
# What the stories of the Windows program itself (program_*_test.sh) share:
# the helpers they source, the message boxes the program speaks through, and
# the stand-in server that plays Node.js where the story needs no real one.
# Source it from such a story, run with DORV_WINDOWS_BIN set; `repo` is the
# checkout, `bin` the build's program folder.
# shellcheck source=desktop/tests/windows/story.sh
source "$(dirname "${BASH_SOURCE[0]}")/story.sh"

# The server the program starts: the stand-in server (programs/
# standin_server.cpp) in place of Node.js, on an application folder whose
# entry is empty, writing what it was started with to `work`/record.txt.
standin_server_app() {
  mkdir -p "$work/app/src/backend"
  : >"$work/app/src/backend/server.mjs"
  export_windows_path DORV_APP_DIR "$work/app"
  export_windows_path DORV_NODE "$bin/standin_server.exe"
  export_windows_path STANDIN_ENV_OUT "$work/record.txt"
}

# A story begun as wine_story_begin begins it, on the stand-in server.
#   program_story_begin NAME
program_story_begin() {
  wine_story_begin "$1"
  standin_server_app
}

# Whether no stand-in server started by this story runs any more: its
# current folder (Wine keeps a process's Unix one as its Windows one) is the
# story's application folder; other stories, of other builds, may run theirs.
own_standin_server_gone() {
  local pid
  for pid in $(pgrep -f 'standin_server\.exe'); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" != "$work/app" ] || return 1
  done
}

# Runs the command with the next message box's id appended, again while the
# box stays: keys go through XTEST to the active window (Wine takes synthetic
# events sent to one window only now and then), and a key that reached the
# box before Wine gave it the focus is lost. The box goes before the next one
# may come.
on_next_box() {
  local id
  id=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no message box"
  id=$(settled_window "$PROGRAM_TITLE" "$id") || fail "the message box went away unanswered"
  give_until 10 window_absent "$id" -- "$@" "$id" || fail "the message box stayed after: $*"
}

press() { press_on "$2" "$1"; }

# Answers the next message box with a key (Return: OK or Yes; n: No).
answer() { on_next_box press "$1"; }

# Clicks the close button at the right end of the title bar the window
# manager draws around the box. The frame's own geometry says where it is:
# xdotool places a Wine window a title bar's height too low.
click_title_bar_close() {
  local frame x y width
  window_shown "$1" || return 0
  frame=$(xwininfo -id "$1" -tree | awk '/Parent window id/ {print $4}')
  eval "$(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {print "x=" $4} /Absolute upper-left Y/ {print "y=" $4}
                                       /Width/ {print "width=" $2}')"
  xdotool mousemove "$((x + width - 10))" "$((y + 10))" click 1
}

# Closes the next message box without choosing a button: with Escape, or
# with the close button of its title bar.
dismiss() {
  case $1 in
    Escape) on_next_box press Escape ;;
    close-button) on_next_box click_title_bar_close ;;
  esac
}

# Answers the next message box with Return; the program's exit code goes to
# $code.
answer_and_wait() {
  answer Return
  windows_wait "$1"
}

# What the program's message box on screen says.
box_text() { wine "$bin/box_text.exe" Dorv | tr -d '\r'; }
