#!/usr/bin/env bash
# The window's history begins with the server's entry page: nothing the
# shell loaded before it (its engine starts early) is there to go back to.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# Goes back as far as it can, then tells the server it is still there.
cat >"$E2E_RECORD/entrada.html" <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>body{margin:0;height:100vh;background:#14151a}</style></head><body>
<script>
setTimeout(() => history.back(), 300);
setTimeout(() => fetch('/ainda-aqui'), 1500);
</script></body></html>
PAGE

start_on_standin
request_arrives '^GET /ainda-aqui' 15 || fail "going back left the server's entry page"
echo PASS
