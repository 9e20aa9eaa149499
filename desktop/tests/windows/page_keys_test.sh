#!/usr/bin/env bash
# The page keeps the keyboard and the person's zoom, on the stand-in runtime
# (webview2_standin/standin.cpp), in a real X window under Wine with real
# Node.js for Windows running the fixture server:
#  - after the window is minimized and brought back (openbox, as from the
#    taskbar), where the runtime's focus tracking hands the focus to the
#    window itself, what the person types reaches the page;
#  - the person's zoom, with Ctrl and = and with Ctrl and the wheel, stays
#    across navigations to other pages of the server, though the runtime
#    resets it on each; Ctrl+0 then gives 100 %, though the runtime's own
#    Ctrl+0 would go back to the zoom last set.
set -euo pipefail
# shellcheck source=desktop/tests/windows/story.sh
source "$(dirname "$0")/story.sh"

standin_story_begin keys
standin_record_begin

lines() { grep -c -- "$1" "$record" || true; }

wine "$work/standin/dorv-desktop.exe" &
program=$!
question=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no import question"
answer_box "$question" n
wait_until 90 grep -q '^navigate http://127\.0\.0\.1:[0-9]*/__entrada' "$record" || fail "the entry address was not loaded"
main=$(wait_for_window "$PROGRAM_TITLE" 30) || fail "no main window"
port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
own=http://127.0.0.1:$port
wait_until 30 grep -q "^navigation_completed $own/__entrada.* success=1 " "$record" || fail "the entry page was not shown"

# Typing reaches the page, before and after a minimize and a restore.
typed() { recorded "page_typed $1"; }
type_on() { xdotool windowactivate --sync "$main" 2>/dev/null || true; xdotool type "$1"; }
give_until 5 typed a -- type_on a || fail "typing did not reach the page"
minimize "$main"
restored() { window_shown "$main" && [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ]; }
give_until 5 restored -- xdotool windowactivate "$main" || fail "the window did not come back"
wait_recorded focus_to_parent "the focus was not handed to the window after the restore"
give_until 5 typed r -- type_on r ||
  fail "typing after a restore did not reach the page: $(grep -E '^(web_view_focus|focus_to_parent|focus )' "$record" | tail -n 6 | tr '\n' ' ')"

# The page's zoom after a navigation to another page of the server.
zoom_after_navigation() {
  local target=$own/$1 completed
  completed=$(lines "^navigation_completed $target ")
  standin_command navigate_starting "$target"
  navigated() { [ "$(lines "^navigation_completed $target ")" -gt "$completed" ]; }
  wait_until 30 navigated || fail "no navigation to $target"
  zoom_now
}
zoom_now() {
  local asked
  asked=$(lines '^zoom ')
  standin_command zoom_report
  answered() { [ "$(lines '^zoom ')" -gt "$asked" ]; }
  wait_until 30 answered || fail "no zoom reported"
  grep '^zoom ' "$record" | tail -n 1
}

# Ctrl with =, the runtime's zoom for the current page only.
standin_command key 0xbb ctrl
wait_recorded 'zoom_factor_changed 1.10 by=person' "Ctrl+= did not zoom"
[ "$(zoom_after_navigation projetos)" = "zoom 1.10" ] ||
  fail "the zoom after a navigation: $(grep -E '^(zoom|put_zoom)' "$record" | tail -n 4 | tr '\n' ' ')"
grep -qxF 'zoom_factor_changed 1.00 by=navigation' "$record" || fail "the runtime did not reset the zoom"

# Ctrl with the wheel over the page, which the program never sees.
wheel() {
  # shellcheck disable=SC2034  # eval sets all of them; only some are read
  local X Y WIDTH HEIGHT SCREEN
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" keydown ctrl click 4 keyup ctrl
}
give_until 5 recorded 'zoom_factor_changed 1.25 by=person' -- wheel || fail "Ctrl with the wheel did not zoom"
[ "$(zoom_after_navigation "?pagina=2")" = "zoom 1.25" ] ||
  fail "the wheel's zoom after a navigation: $(grep -E '^(zoom|put_zoom)' "$record" | tail -n 4 | tr '\n' ' ')"

# Ctrl+0: 100 %, there and on the next page.
standin_command key 0x30 ctrl
wait_until 30 grep -q '^accelerator_key key_up 0x30 ' "$record" || fail "Ctrl+0 was not raised"
[ "$(zoom_now)" = "zoom 1.00" ] || fail "Ctrl+0: $(grep -E '^(zoom|put_zoom|browser_action)' "$record" | tail -n 4 | tr '\n' ' ')"
[ "$(zoom_after_navigation projetos)" = "zoom 1.00" ] || fail "100 % did not stay after a navigation"

! grep '^off_ui_thread' "$record" || fail "the runtime was used off its UI thread"
echo ok
