# Looking at and acting on the program's windows from outside, as a person
# would: by title, by what is on screen, and by keys.

# The title of the program's main window and of every message box it shows.
PROGRAM_TITLE='^Dorv$'

# Ends the test with the reason and what the screen showed at that moment
# (the titled windows on it): a window that never came or never went is most
# of what goes wrong here.
fail() {
  echo "FAIL: $*" >&2
  local id name
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
    echo "  on screen: window $id, '$name'" >&2
  done
  exit 1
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

# Closes the window the way a user does: focus it, then Alt+F4.
close_window() {
  local window=$1
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers alt+F4
}

# Clicks the close button of the window's title bar, which the window manager
# draws above the window's top-right corner.
click_close_button() {
  local window=$1 X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xdotool mousemove "$((X + WIDTH - 10))" "$((Y - 10))" click 1
}
