#!/usr/bin/env bash
# Data an older installation left open to others, under umask 022: after a
# start the data folder and its logs are 0700 and the server's log 0600; the
# web engine keeps a page's saved draft below the data folder, in folders of
# the user's alone, and its old places are closed, not emptied. Another user
# (nobody) can read none of it. A data folder of another user's, itself or
# behind a link, is not used: one message, exit 1, nothing in it changed.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
[ "$(id -u)" = 0 ] || {
  echo "SKIP: another user's view needs root (setpriv, chown)"
  exit 77
}
e2e_begin
umask 022
# A home that others can walk through, as a home under /home often is: only
# the program's own folders may keep them out.
chmod 755 "$E2E_DIR" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
export DORV_APP_DIR="$E2E_APP"
data="$XDG_DATA_HOME/app.dorv.desktop"
old_places=("$XDG_DATA_HOME/dorv-desktop" "$XDG_CACHE_HOME/dorv-desktop")
draft=rascunho-da-pagina-$RANDOM

# Every path below the given ones that user nobody can read or list.
open_to_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups find "$@" -readable 2>/dev/null || true
}

# The files below the given folder that hold the draft as the engine keeps
# page text (UTF-16).
holding_draft() {
  grep -rlaP "$(printf '%s' "$draft" | sed 's/./&\\x00/g')" "$1" 2>/dev/null || true
}

listing() {
  find "$@" -printf '%m %u %p\n' 2>/dev/null | sort
}

# An older installation: everything 0755 and 0644, the engine's storage in
# its old places.
mkdir -p "$data/logs" "${old_places[0]}/localstorage" "${old_places[1]}/WebKitCache"
echo '[]' >"$data/projetos.json"
echo 'linhas antigas' >"$data/logs/node.err.log"
echo 'rascunho antigo' >"${old_places[0]}/localstorage/http_127.0.0.1_1.localstorage"
[ -n "$(open_to_nobody "$data/projetos.json" "${old_places[0]}/localstorage")" ] ||
  fail "the older installation is not open to others to begin with"
old_files=$(find "${old_places[@]}" -mindepth 1 | sort)

cat >"$E2E_RECORD/entrada.html" <<HTML
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title></head>
<body><p id="dorv-pronto">rascunho</p>
<script>localStorage.setItem('rascunho', '$draft'); fetch('/rascunho-guardado');</script></body></html>
HTML
start_on_standin
request_arrives '^GET /rascunho-guardado' 30 || fail "the page did not save its draft"
modes=$(stat -c '%a %n' "$data" "$data/logs" "$data/logs/node.err.log" | sed "s|$data|data|" | xargs)
[ "$modes" = "700 data 700 data/logs 600 data/logs/node.err.log" ] || fail "not private: $modes"
if grep -q 'linhas antigas' "$data/logs/node.err.log"; then fail "the log was not truncated"; fi
engine=$(stat -c '%a %n' "$data/webkit" "$data/webkit/data" "$data/webkit/cache" "${old_places[@]}" |
  sed -e "s|$data|data|" -e "s|$E2E_DIR/||" | xargs)
[ "$engine" = "700 data/webkit 700 data/webkit/data 700 data/webkit/cache 700 data/dorv-desktop 700 cache/dorv-desktop" ] ||
  fail "the engine's storage is open: $engine"
close_window "$window"
wait_exit "$shell" 15
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"

# Only now is everything the engine keeps on disk.
[ -n "$(holding_draft "$data/webkit/data")" ] || fail "the draft is not kept below the data folder"
[ "$(find "${old_places[@]}" -mindepth 1 | sort)" = "$old_files" ] ||
  fail "the engine still wrote to its old places: $(listing "${old_places[@]}")"
readable=$(open_to_nobody "$data" "${old_places[@]}")
[ -z "$readable" ] || fail "open to user nobody: $readable"

# The data folder belongs to nobody, or the data folder is a link to a folder
# of nobody's.
owned() {
  mkdir "$data"
  : >"$data/.migracao-recusada"
  chown -R 65534:65534 "$data"
  theirs=$data
}
linked() {
  theirs="$E2E_DIR/deles"
  mkdir "$theirs"
  : >"$theirs/.migracao-recusada"
  chown -R 65534:65534 "$theirs"
  ln -s "$theirs" "$data"
}
for case in owned linked; do
  rm -rf "$data" "$E2E_RECORD/env.json"
  "$case"
  before=$(listing "$theirs")
  "$PROGRAM" &
  shell=$!
  dialog=$(wait_for_window "$PROGRAM_TITLE" 60) || fail "$case: no message appeared"
  xprop -id "$dialog" _NET_WM_WINDOW_TYPE | grep -q DIALOG || fail "$case: a window, not a message"
  [ ! -e "$E2E_RECORD/env.json" ] || fail "$case: a server was started"
  answer_box "$dialog" Return
  wait_exit "$shell" 15
  [ "$EXIT_CODE" = 1 ] || fail "$case: exit code after the message: $EXIT_CODE"
  after=$(listing "$theirs")
  [ "$after" = "$before" ] || fail "$case: the folder of another user changed: $after"
  echo "$case: one message, exit code 1, the folder left alone"
done
echo PASS
