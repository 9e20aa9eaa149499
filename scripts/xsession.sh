# shellcheck shell=bash
# A private X display with a window manager, for running the program where
# there is no desktop (CI, a server). Source it, then call xsession_start.
#
# xsession_start      starts Xvfb on a free display and openbox on it; exports
#                     DISPLAY; stops both when the calling shell exits.
# xsession_stop       stops them now.

xsession_start() {
  XSESSION_DIR=$(mktemp -d /tmp/dorv-x-XXXXXX)
  mkfifo "$XSESSION_DIR/display" "$XSESSION_DIR/wm"
  # -displayfd tells the chosen display once the server accepts clients.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset \
    3>"$XSESSION_DIR/display" 2>"$XSESSION_DIR/xvfb.log" &
  XSESSION_XVFB=$!
  local number
  read -r number <"$XSESSION_DIR/display"
  export DISPLAY=":$number"
  openbox --sm-disable --startup "sh -c 'echo up > $XSESSION_DIR/wm'" \
    >"$XSESSION_DIR/openbox.log" 2>&1 &
  XSESSION_WM=$!
  read -r _ <"$XSESSION_DIR/wm"
  trap xsession_stop EXIT
}

# Safe to call twice, and under `set -e`.
xsession_stop() {
  local pid
  for pid in ${XSESSION_WM:-} ${XSESSION_XVFB:-}; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "${XSESSION_DIR:-}" ]; then rm -rf "$XSESSION_DIR"; fi
  XSESSION_WM='' XSESSION_XVFB='' XSESSION_DIR=''
}
