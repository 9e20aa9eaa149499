#!/usr/bin/env bash
# On a Wayland screen smaller than the window's minimum size, the maximized
# window takes the room it is given: the page shows, a second start hands over
# and ends with 0, and nothing dies. Weston's headless backend is the screen.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"
command -v weston >/dev/null || {
  echo "SKIP: weston is not installed"
  exit 77
}

# The page tells the server once it is shown, and how much of it shows.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title></head>
<body style="background:#14151a"><script>
const report = () => fetch(`/mostrada?visivel=${document.visibilityState}&tamanho=${innerWidth}x${innerHeight}`);
document.visibilityState === 'visible' ? report() : document.addEventListener('visibilitychange', report, {once: true});
</script></body></html>
PAGE

# Starts weston on a screen of the given size and sets WAYLAND_DISPLAY.
weston_start() {
  local socket="weston-$1"
  weston --backend=headless-backend.so --no-config --idle-time=0 --socket="$socket" \
    --width="${1%x*}" --height="${1#*x}" >"$E2E_DIR/weston-$1.log" 2>&1 &
  compositor=$!
  wait_until 30 test -S "$XDG_RUNTIME_DIR/$socket" || fail "weston did not start on $1"
  export WAYLAND_DISPLAY="$socket"
}

fail_details() {
  [ -n "${shell:-}" ] && show_threads "$shell"
  show_log_tail "$E2E_RECORD/requests.timed.log" 25
  show_log_tail "$E2E_DIR/program.log"
  show_log_tail "$E2E_DIR/weston-$screen.log"
}

shown_or_ended() {
  requested '^GET /mostrada\?visivel=visible' || process_gone "$shell"
}

# 1024x640 failed at every start; 1280x700 at one start in two.
for screen in ${SCREENS:-1024x640 1280x700}; do
  weston_start "$screen"
  : >"$E2E_RECORD/requests.log"
  # On the Wayland screen, not on the X session the harness keeps.
  env -u DISPLAY GDK_BACKEND=wayland "$PROGRAM" 2>"$E2E_DIR/program.log" &
  shell=$!
  wait_until 60 shown_or_ended || fail "the page did not show on $screen"
  kill -0 "$shell" 2>/dev/null || fail "the program died before its page showed on $screen"
  shown=$(grep -oE 'tamanho=[0-9]+x[0-9]+' "$E2E_RECORD/requests.log" | head -n 1 | cut -d= -f2)
  ((${shown%x*} <= ${screen%x*} && ${shown#*x} <= ${screen#*x})) || fail "a page of $shown on a screen of $screen"

  env -u DISPLAY GDK_BACKEND=wayland "$PROGRAM" &
  second=$!
  wait_exit "$second" 15
  [ "$EXIT_CODE" = 0 ] || fail "a second start on $screen did not end with 0: $EXIT_CODE"
  sleep 1
  kill -0 "$shell" 2>/dev/null || fail "the program died on $screen"
  grep -q 'Protocol error' "$E2E_DIR/program.log" && fail "the compositor refused the window on $screen"

  server=$(recorded_env pid)
  kill "$shell"
  wait "$shell" 2>/dev/null || true
  gone_within "$server" 10 || fail "the server outlived the program"
  kill "$compositor"
  wait "$compositor" 2>/dev/null || true
done
echo PASS
