#!/usr/bin/env bash
# Where the desktop names no web browser (a bare window manager, no handler
# for http or https registered anywhere), a link to the web still reaches
# one: xdg-open is given its address, and it hands that to BROWSER. The
# address arrives whole as one argument: no shell ever reads it.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
command -v xdg-open >/dev/null || fail "no xdg-open (xdg-utils)"

# Nothing registered: the system's folders left to their defaults, where
# this machine has no browser, and the person's own folders empty. (Unset
# rather than empty, which means the same defaults but which GIO's reader
# of the MIME database takes for no folders at all: GTK then knows no image
# format and cannot draw an icon.)
unset XDG_DATA_DIRS XDG_CONFIG_DIRS
unset XDG_CURRENT_DESKTOP XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
for scheme in http https; do
  [ -z "$(xdg-mime query default "x-scheme-handler/$scheme" 2>/dev/null)" ] || {
    echo "SKIP: this system registers a browser for $scheme"
    exit 77
  }
done

# The browser: a recorder of how many arguments it got, and each of them.
opened="$E2E_DIR/opened"
printf '#!/bin/sh\n{ echo "$#"; printf "%%s\\n" "$@"; } >>%s\n' "$opened" >"$E2E_DIR/browser"
chmod +x "$E2E_DIR/browser"
export BROWSER="$E2E_DIR/browser"

# A link over the whole page, to an address a shell would cut and expand:
# an escaped space, '&', ';', '$', a command between backticks and quotes.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0}a{display:block;width:100vw;height:100vh;background:#14151a}</style></head>
<body><a>fora</a><script>
document.querySelector('a').href = "https://example.com/busca?q=a%20b&c=1;d=$HOME&e=`id`&f='x'&g=\"y\"";
</script></body></html>
PAGE
# As the engine hands it over: the quotes of a query escaped, the rest kept.
address="https://example.com/busca?q=a%20b&c=1;d=\$HOME&e=\`id\`&f=%27x%27&g=%22y%22"

start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
wait_for_colour "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" 14151A 15 || fail "the page did not show"
give_until 10 test -s "$opened" -- click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))" ||
  fail "the link did not reach the browser"
# The browser writes its record in one go, yet give it a moment to finish.
wait_until 5 grep -qxF "$address" "$opened" ||
  fail "the browser got other than the address: $(cat "$opened")"
[ "$(head -n 1 "$opened")" = 1 ] || fail "the browser got more than one argument: $(cat "$opened")"
[ "$(wc -l <"$opened")" = 2 ] || fail "the browser was opened more than once: $(cat "$opened")"

# xdg-open ends once the browser has its address, and the shell reaps it:
# nothing of it is left below the shell, not even a zombie.
xdg_open_left() {
  local pid
  for pid in $(descendants "$shell"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = xdg-open ] && return 0
  done
  return 1
}
wait_until 15 eval '! xdg_open_left' || fail "xdg-open was left behind: $(descendants "$shell")"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
