#!/usr/bin/env bash
# Pages get no dialogs of the shell and no way to reach it: alert returns at
# once, confirm gives a rejected promise, no bridge exists; a file input
# still opens the chooser.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a}input{width:100vw;height:100vh}</style></head>
<body><input type="file">
<script>
(async () => {
  const started = performance.now();
  const alerted = alert('x');
  const alertMs = Math.round(performance.now() - started);
  const answer = confirm('x');
  let confirmed = 'not-a-promise';
  if (answer instanceof Promise) confirmed = await answer.then(() => 'resolved', () => 'rejected');
  const frame = document.createElement('iframe');
  frame.src = '/quadro';
  await new Promise((loaded) => { frame.onload = loaded; document.body.append(frame); });
  frame.contentWindow.alert('y');
  const frameAnswer = frame.contentWindow.confirm('y');
  const frameConfirm = frameAnswer instanceof frame.contentWindow.Promise;
  frameAnswer.catch(() => {});
  const bridge = typeof window.webkit !== 'undefined' || typeof window.__TAURI__ !== 'undefined' ||
    typeof window.chrome?.webview !== 'undefined' || typeof window.external?.invoke === 'function';
  fetch(`/resultado?alert=${alerted}&alertMs=${alertMs}&confirm=${confirmed}&frame=${frameConfirm}&bridge=${bridge}`);
})();
</script></body></html>
PAGE

"$PROGRAM" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
request_arrives '^GET /resultado' 30 || fail "the page did not report"
line=$(grep "^GET /resultado" "$E2E_RECORD/requests.log")
[[ $line == *"alert=undefined&"* ]] || fail "alert: $line"
[[ $line =~ alertMs=([0-9]+) ]] && ((BASH_REMATCH[1] < 1000)) || fail "alert did not return at once: $line"
[[ $line == *"confirm=rejected&"* ]] || fail "confirm: $line"
[[ $line == *"frame=true&"* ]] || fail "frames: $line"
[[ $line == *"bridge=false "* || $line == *"bridge=false" ]] || fail "a bridge is exposed: $line"
[ "$(dialogs_open "$window")" = 0 ] || fail "a page dialog appeared"

eval "$(xdotool getwindowgeometry --shell "$window")"
chooser=$(give_until 5 other_window "$window" -- click_at "$((X + WIDTH / 2))" "$((Y + HEIGHT / 2))") ||
  fail "the file input opened no chooser"
answer_box "$chooser" Escape

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
