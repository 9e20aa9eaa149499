# Looking at and acting on the program's windows from outside, as a person
# would: by title, by what is on screen, and by keys.

# Prints the id of the first visible window whose title matches the regular
# expression, waiting at most the given seconds.
# (xdotool's own --sync gives up with an X error when a window it looks at
# goes away meanwhile, which toolkits do while they start.)
wait_for_window() {
  local title=$1 seconds=${2:-30} found
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    found=$(xdotool search --onlyvisible --name "$title" 2>/dev/null | head -n 1) || true
    if [ -n "$found" ]; then
      echo "$found"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

# True once the colour at the given point of the screen is the given one
# (hex, e.g. 14151A), within the given seconds.
wait_for_colour() {
  local x=$1 y=$2 colour=$3 seconds=${4:-30}
  local deadline=$((SECONDS + seconds))
  while ((SECONDS < deadline)); do
    if import -display "$DISPLAY" -window root -crop "1x1+$x+$y" -depth 8 txt:- 2>/dev/null | grep -qi "#$colour"; then
      return 0
    fi
    sleep 0.25
  done
  return 1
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
