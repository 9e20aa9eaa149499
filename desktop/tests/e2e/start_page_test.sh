#!/usr/bin/env bash
# The shell's own start page, loaded directly in the real web view, renders
# its inline style under its content policy: the near-black background with
# the text in the middle.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

"$DORV_BIN/start_page_probe" &
probe=$!
window=$(wait_for_window '^Início$' 60) || fail "no window on the start page"
eval "$(xdotool getwindowgeometry --shell "$window")"
# Away from the centred text: the background, which only the nonce'd style sets.
wait_for_colour "$((X + 20))" "$((Y + 20))" 14151A 20 || fail "the page's style did not apply"
close_window "$window"
wait_exit "$probe" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code: $EXIT_CODE"
echo PASS
