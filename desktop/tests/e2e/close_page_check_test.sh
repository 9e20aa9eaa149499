#!/usr/bin/env bash
# Closing the window when the server knows of nothing to lose lets the page
# ask for work of its own: a page with a leave-page handler brings the
# shell's question, No keeps the window, the page and the server, and a
# later close with Yes ends the program. A page without a handler closes
# without a question; when the server's question was asked and answered,
# the page asks nothing more. A busy page is asked all the same, however
# busy; one that gives no answer in time gets the shell's own question, and
# never a second one when it answers late. The page's own window.close()
# closes nothing and loses none of its requests.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin
export DORV_APP_DIR="$E2E_APP"

# How long the program gives a page to answer before it asks itself.
PAGE_CHECK_SECONDS=10
# A page stuck for longer than that, then free again.
STUCK_MS=$(((PAGE_CHECK_SECONDS + 5) * 1000))

# A page that says when it can take keys and reports every key typed in
# it; `guard` adds a leave-page handler, `closes` has it call window.close()
# after each key. Once its first key is reported, `busy` runs a 400 ms task
# every 450 ms from then on, as a large editor does, and `stuck` runs one
# task longer than the program waits for the page, then reports /livre.
write_page() {
  local extra='' then=''
  [[ " $* " == *" closes "* ]] && extra+="field.addEventListener('input', () => window.close());"
  [[ " $* " == *" guard "* ]] &&
    extra+="addEventListener('beforeunload', (event) => { event.preventDefault(); event.returnValue = ''; });"
  [[ " $* " == *" busy "* ]] && then='setInterval(() => work(400), 450);'
  [[ " $* " == *" stuck "* ]] && then="work($STUCK_MS); fetch('/livre');"
  cat >"$E2E_RECORD/entrada.html" <<PAGE
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;background:#14151a}textarea{width:100vw;height:100vh}</style></head>
<body><textarea autofocus></textarea>
<script>
const field = document.querySelector('textarea');
const work = (ms) => { const end = performance.now() + ms; while (performance.now() < end); };
let reported = false;
field.addEventListener('input', () => {
  const report = fetch(\`/digitado?n=\${field.value.length}\`);
  if (!reported) report.then(() => { $then });
  reported = true;
});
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

# The window stays, with its page and its server, and nothing was asked of
# the server: $1 names the moment.
all_kept() {
  kill -0 "$shell" 2>/dev/null || fail "$1: the program ended"
  window_shown "$window" || fail "$1: the window went"
  process_gone "$server" && fail "$1: the server stopped"
  requested '^POST /api/encerrar' && fail "$1: the server was asked to stop"
  return 0
}

# A busy page with a handler is asked, however busy: No keeps everything,
# Yes closes.
write_page guard busy
start
type_in_page 1
close_window "$window"
box=$(wait_for_dialog "$window" 30) || fail "a busy page was closed without its question"
answer_box "$box" alt+n
sleep 1
all_kept "No to a busy page"
closes_after_yes "from the busy page the second time" "a busy page after Yes"

# A page stuck past the program's wait gets the program's own question after
# the wait, with the same answers, and its own late question is never shown.
write_page guard stuck
start
type_in_page 1
closed_at=$SECONDS
close_window "$window"
box=$(wait_for_dialog "$window" $((PAGE_CHECK_SECONDS * 4))) || fail "no question for a stuck page"
((SECONDS - closed_at >= PAGE_CHECK_SECONDS - 1)) ||
  fail "the question came after $((SECONDS - closed_at)) s, before the page's time was up"
answer_box "$box" alt+n
all_kept "No to the program's question"
request_arrives '^GET /livre' 60 || fail "the stuck page never came free"
sleep 2
(($(dialogs_open "$window") == 0)) || fail "a second question came once the page was free"
all_kept "the page free again"
closes_after_yes "from the page free again" "the page free again after Yes"
echo PASS
