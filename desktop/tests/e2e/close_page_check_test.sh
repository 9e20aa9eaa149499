#!/usr/bin/env bash
# Closing the window when the server knows of nothing to lose lets the page
# ask for work of its own: a page with a leave-page handler brings the
# shell's question, No keeps the window, the page and the server, and a
# later close with Yes ends the program. A page without a handler, and a
# page too busy to answer, close without a question; when the server's
# question was asked and answered, the page asks nothing more. The page's
# own window.close() closes nothing and loses none of its requests.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

# A page that says when it can take keys and reports every key typed in
# it; `guard` adds a leave-page handler, `busy` makes it stop answering once
# its first key is reported, `closes` has it call window.close() after each
# key.
write_page() {
  local extra='' then=''
  [[ " $* " == *" closes "* ]] && extra+="field.addEventListener('input', () => window.close());"
  [[ " $* " == *" guard "* ]] &&
    extra+="addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });"
  [[ " $* " == *" busy "* ]] && then='.then(() => { for (;;); })'
  cat >"$E2E_RECORD/entrada.html" <<PAGE
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a}textarea{width:100vw;height:100vh}</style></head>
<body><textarea autofocus></textarea>
<script>
const field = document.querySelector('textarea');
field.addEventListener('input', () => fetch(\`/digitado?n=\${field.value.length}\`)$then);
$extra
field.focus();
requestAnimationFrame(() => fetch('/pronta'));
</script></body></html>
PAGE
}

start() {
  : >"$E2E_RECORD/requests.log"
  "$PROGRAM" &
  shell=$!
  window=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "no window appeared"
  request_arrives '^GET /__entrada' 30 || fail "the window did not load the entry address"
  # A key given before the page has its field goes nowhere.
  request_arrives '^GET /pronta' 60 || fail "the page never became ready for keys"
  server=$(recorded_env pid)
}

# A key typed in the page, which engines require before a page may ask.
type_in_page() {
  local before
  before=$(typed_count)
  give_until 5 typed_more_than "$before" -- press_on "$window" a || fail "the page did not get key $1"
}
# How many keys the page has reported; a key given again may add one more,
# so only growth counts.
typed_count() { grep -c '^GET /digitado' "$E2E_RECORD/requests.log" 2>/dev/null || true; }
typed_more_than() { (($(typed_count) > $1)); }
# True when every key the page took was reported: its reports give the
# field's length after each key, so one lost shows as a gap.
every_key_reported() {
  local lengths
  lengths=$(sed -n 's|^GET /digitado?n=\([0-9]*\).*|\1|p' "$E2E_RECORD/requests.log" | sort -n)
  [ -n "$lengths" ] && [ "$lengths" = "$(seq "$(tail -n 1 <<<"$lengths")")" ]
}

# Closes the window, answers the one question Yes and expects the program to
# end with 0: $1 names the question, $2 the failure.
closes_after_yes() {
  close_window "$window"
  box=$(wait_for_dialog "$window" 30) || fail "no question $1"
  answer_box "$box" alt+y
  wait_exit "$shell" 15
  [ "$EXIT_CODE" = 0 ] || fail "$2: exit code $EXIT_CODE"
}

# Closes the window and expects the program to end with 0 and no question
# on the way (a question would hold the program open).
closes_without_question() {
  close_window "$window"
  wait_exit "$shell" "$1"
  [ "$EXIT_CODE" = 0 ] || fail "$2: exit code $EXIT_CODE"
  gone_within "$server" 5 || fail "$2: the server outlived the program"
}

# A page with a handler and unsaved work: No keeps everything, Yes closes.
write_page guard
start
type_in_page 1
close_window "$window"
box=$(wait_for_dialog "$window" 30) || fail "no question from the page's leave-page handler"
answer_box "$box" alt+n
sleep 1
kill -0 "$shell" 2>/dev/null || fail "No ended the program"
process_gone "$server" && fail "No stopped the server"
requested '^POST /api/encerrar' && fail "No asked the server to stop"
type_in_page 2
closes_after_yes "on the second close" "after Yes"
requested '^POST /api/encerrar token$' || fail "the server was not asked to stop"

# The server's question answered Yes: the page asks nothing more.
echo '{"ativos":1,"naoSalvos":0}' >"$E2E_RECORD/atividade.json"
start
type_in_page 1
closes_after_yes "from the server's counts" "after the server's question (a second question?)"
rm "$E2E_RECORD/atividade.json"

# No handler: no question; the page's own window.close() closed nothing and
# did not cancel the key's report sent just before it.
write_page closes
start
type_in_page 1
sleep 1
window_shown "$window" || fail "the page's window.close() closed the window"
every_key_reported || fail "the page's window.close() lost a request: $(grep digitado "$E2E_RECORD/requests.log")"
closes_without_question 15 "a page without a handler"

# A handler, but the page no longer answers: the window still closes.
write_page guard busy
start
type_in_page 1
sleep 1
closes_without_question 30 "a busy page"
echo PASS
