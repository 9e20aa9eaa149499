# shellcheck shell=bash
# Looking at and acting on the program's windows from outside, as a person
# would: by title, by what is on screen, and by keys.

# The title of the program's main window and of every message box it shows.
PROGRAM_TITLE='^Dorv$'

# Ends the test with the reason and what the harness saw at that moment: the
# titled windows on screen (a window that never came or never went is most of
# what goes wrong here), then what the test knows more of, when it defines
# `fail_details` (the server's log, the program's threads).
fail() {
  echo "FAIL: $*" >&2
  local id name
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
    echo "  on screen: window $id, '$name'" >&2
  done
  if declare -F fail_details >/dev/null; then fail_details >&2 || true; fi
  exit 1
}

# The threads of a process and where each waits in the kernel: an idle
# program shows every thread in a poll or a futex, a stuck one does not.
show_threads() {
  local pid=$1 task state
  if [ ! -d "/proc/$pid" ]; then
    echo "  process $pid: gone"
    return 0
  fi
  echo "  threads of process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-80)):"
  for task in /proc/"$pid"/task/*; do
    state=$(sed 's/.*) //' "$task/stat" 2>/dev/null | cut -d' ' -f1)
    printf '    %s %-16s %s %s\n' "${task##*/}" "$(cat "$task/comm" 2>/dev/null)" "$state" \
      "$(cat "$task/wchan" 2>/dev/null)"
  done
}

# The last lines of a log, if it has any.
show_log_tail() {
  [ -s "$1" ] || return 0
  echo "  last lines of $1:"
  tail -n "${2:-15}" "$1" | sed 's/^/    /'
}

# Runs the command every tenth of a second until it succeeds, for at most
# the given seconds; what it printed when it succeeded is passed on.
wait_until() {
  local tries=$(($1 * 10)) output
  shift
  until output=$("$@"); do
    ((tries-- > 0)) || return 1
    sleep 0.1
  done
  [ -z "$output" ] || printf '%s\n' "$output"
}

# The id of the first visible window whose title matches the regular
# expression; fails when there is none.
# (xdotool's own --sync gives up with an X error when a window it looks at
# goes away meanwhile, which toolkits do while they start.)
visible_window() {
  xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 | grep .
}

# Of the visible windows whose title matches, the first one once it stays the
# same for 0.3 s (looked at for 3 s at most), from the id first seen: Wine may
# replace a new window's X window while it sets it up, and a key given to the
# one it replaces goes nowhere. Fails when none is left.
settled_window() {
  local title=$1 id=$2 now tries=10
  while ((tries-- > 0)); do
    sleep 0.3
    now=$(visible_window "$title") || now=
    [ "$now" = "$id" ] && break
    id=$now
  done
  [ -n "$id" ] && printf '%s\n' "$id"
}

# Prints the id of the first visible window whose title matches the regular
# expression, waiting at most the given seconds.
wait_for_window() {
  wait_until "${2:-30}" visible_window "$1"
}

# True when the colour at the given point of the screen is the given one
# (hex, e.g. 14151A).
colour_at() {
  import -display "$DISPLAY" -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -qi "#$3"
}

# True once the colour at the given point of the screen is the given one,
# within the given seconds.
wait_for_colour() {
  wait_until "${4:-30}" colour_at "$1" "$2" "$3"
}

# True once the middle of the screen shows the server's page background.
wait_for_page_loaded() {
  local seconds=${1:-30}
  wait_for_colour 960 700 14151A "$seconds" && sleep 0.5
}

# True while the window is on screen.
window_shown() {
  xdotool search --onlyvisible --name '.' 2>/dev/null | grep -qx "$1"
}

window_absent() {
  ! window_shown "$1"
}

# Waits up to the given seconds for the window to be gone.
window_gone_within() {
  wait_until "$2" window_absent "$1"
}

# The id of a visible window titled like the program's other than the given
# one (a message box beside the main window); fails when there is none.
box_beside() {
  xdotool search --onlyvisible --name "$PROGRAM_TITLE" 2>/dev/null | grep -vx "$1" | head -n 1 | grep .
}

# Gives an input to the program and waits for what it makes happen, as a
# person watching the screen does: when nothing has happened after the given
# seconds, the input is given again (a busy machine can lose a synthetic key
# between the harness and the window), three times in all, the last with a
# longer wait. Prints what the effect printed; fails when it never came.
#   give_until SECONDS EFFECT [ARGS...] -- INPUT [ARGS...]
give_until() {
  local seconds=$1 effect=() try
  shift
  while [ "$1" != -- ]; do
    effect+=("$1")
    shift
  done
  shift
  for try in 1 2 3; do
    "$@" || true
    ((try == 3)) && seconds=$((seconds * 4))
    wait_until "$seconds" "${effect[@]}" && return 0
  done
  return 1
}

# Brings the window to the front and presses keys there. Nothing is pressed
# once the window has gone, so that a key given again never lands in the
# window behind it.
press_on() {
  local window=$1
  shift
  window_shown "$window" || return 0
  timeout 5 xdotool windowactivate --sync "$window" 2>/dev/null ||
    timeout 5 xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers "$@"
}

# Answers a message box with keys (Return, Escape, alt+y, ...) and waits
# for it to go.
answer_box() {
  local box=$1
  shift
  give_until 5 window_absent "$box" -- press_on "$box" "$@" || fail "the box stayed after: $*"
}

# True once the program has taken a close request for the window: the
# window went or a box came beside it. A test that can see more (the
# server's log) defines `close_mark` and `close_seen`.
close_taken() {
  window_absent "$1" || box_beside "$1" >/dev/null || close_seen "$2"
}
close_mark() { :; }
close_seen() { return 1; }

# Closes the window the way a user does: Alt+F4 on it, again while the
# program shows no sign of having taken it.
close_window() {
  local window=$1 mark
  mark=$(close_mark)
  give_until 5 close_taken "$window" "$mark" -- press_on "$window" alt+F4 ||
    fail "Alt+F4 on window $window had no effect"
}

# Clicks the close button of the window's title bar, which the window manager
# draws above the window's top-right corner.
click_close_button() {
  # shellcheck disable=SC2034  # eval sets all of them; only some are read
  local window=$1 X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove "$((X + WIDTH - 10))" "$((Y - 10))" click 1
}

# Clicks at a point of the screen.
click_at() {
  xdotool mousemove "$1" "$2" click 1
}

# Minimizes the window and waits until it is off the screen.
minimize() {
  give_until 5 window_absent "$1" -- xdotool windowminimize "$1" || fail "window $1 was not minimized"
}
