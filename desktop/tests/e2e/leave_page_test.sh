#!/usr/bin/env bash
# A page with unsaved work asks before it is left: the watcher's reload after
# a restart brings the shell's question, No keeps the page and its work, Yes
# loads the server's root page. Prompts give null and show nothing, the
# web view's own included.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

# Every key typed in the page reaches the server; leaving asks first.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a}textarea{width:100vw;height:100vh}</style></head>
<body><textarea autofocus></textarea>
<script>
const field = document.querySelector('textarea');
field.addEventListener('input', () => fetch(`/digitado?n=${field.value.length}`));
addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });
const replaced = prompt('x', 'padrão');
// An empty frame may miss the replacements: the web view's own prompt.
const frame = document.createElement('iframe');
document.body.append(frame);
const empty = frame.contentWindow.prompt('x', 'padrão');
fetch(`/prompt?replaced=${replaced}&empty=${empty}`);
</script></body></html>
PAGE

# Types a key in the page until the page has seen as many as `n` in all.
type_in_page() {
  give_until 5 requested "^GET /digitado\\?n=$1( |\$)" -- press_on "$window" a || fail "the page did not get key $1"
}

# Answers the question with the key.
answer_question() {
  local question
  question=$(wait_for_dialog "$window" 30) || fail "no question before leaving the page"
  answer_box "$question" "$1"
}

"$PROGRAM" &
shell=$!
window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
request_arrives '^GET /prompt' 30 || fail "the page did not report its prompts"
grep -q '^GET /prompt?replaced=null&empty=null' "$E2E_RECORD/requests.log" ||
  fail "prompt: $(grep '^GET /prompt' "$E2E_RECORD/requests.log")"
[ "$(dialogs_open "$window")" = 0 ] || fail "a prompt showed a dialog"
type_in_page 1

server_request POST /api/reiniciar
answer_question alt+n
sleep 1
grep -qE '^GET /( |$)' "$E2E_RECORD/requests.log" && fail "No left the page"
type_in_page 2

server_request POST /api/reiniciar
answer_question alt+y
request_arrives '^GET /$' 30 || fail "Yes did not load the root page"

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
