#!/usr/bin/env bash
# A file a page makes itself is saved through the save dialog like any
# other download, exactly its bytes, whichever way the page hands it out:
# a person's click on a `download` link or the page's own click() or
# dispatched click, on a link attached to the page or never attached, the
# address (data: or blob:) set before the click or in the link's own click
# handler, with or without a suggested name, in the top page or in a frame
# of the server's. A link whose address was a page of the server before
# its click handler set the file saves the file, never that page. The page
# stays in the window; a link without `download` still does nothing.
# shellcheck source=desktop/tests/e2e/lib.sh
source "$(dirname "$0")/lib.sh"
e2e_begin

# One band of the page each: where it is (the top page or its frame), how
# the page hands out its file, and whether the save dialog comes. link-*:
# the person clicks the link itself; click-* and evento-*: the person clicks
# a button and the page calls click() on a link it made, or dispatches a
# click to it (evento-depois as the common save-as library does, a moment
# later); *-no-clique: the address is set in the link's own click handler;
# sem-nome and the handler-set evento: no suggested name.
bands=(
  "topo link-dados salva"
  "topo link-no-clique salva"
  "topo link-sem-nome-no-clique salva"
  "topo click-blob salva"
  "topo evento-blob salva"
  "topo evento-depois salva"
  "topo evento-no-clique salva"
  "topo click-no-clique salva"
  "topo anexado-evento salva"
  "topo sem-download nada"
  "topo sem-download-click nada"
  "quadro link-dados salva"
  "quadro evento-no-clique salva"
)
# The bands as the page shows them: the top page's, then its frame's.
mapfile -t shown < <(for place in topo quadro; do printf '%s\n' "${bands[@]}" | grep "^$place "; done)
layout() {
  local band where how
  for band in "${shown[@]}"; do
    read -r where how _ <<<"$band"
    if [ "$where" = "$1" ]; then printf "'%s'," "$how"; fi
  done
}

# The frame is the same page, below the top page's own bands. A band's file
# is its name's text followed by bytes no text has; an address that was a
# page of the server is /pagina-do-servidor, which must never be asked for.
{
  cat <<'PAGE'
<!doctype html><html><head><meta charset="utf-8"><title>Dorv</title>
<style>html,body{margin:0;background:#14151a}a,button,iframe{display:block;width:100vw;border:0;padding:0;margin:0;background:#14151a}iframe{background:#fff}</style></head>
<body><script>
PAGE
  printf 'const topo = [%s], quadro = [%s];\n' "$(layout topo)" "$(layout quadro)"
  cat <<'PAGE'
const framed = window !== top;
const place = framed ? 'quadro' : 'topo';
const height = (share) => `calc(100vh * ${share} / ${framed ? quadro.length : topo.length + quadro.length})`;
const bytes = (name) => [...new TextEncoder().encode(`conteúdo de ${name}`), 0, 255, 10];
const blob = (name) => URL.createObjectURL(new Blob([new Uint8Array(bytes(name))], {type: 'text/html'}));
const data = (name) => 'data:text/html,' + bytes(name).map((b) => '%' + b.toString(16).padStart(2, '0')).join('');
const link = (href, download) => {
  const a = document.createElement('a');
  if (href) a.href = href;
  if (download !== undefined) a.download = download;
  return a;
};
const setInClick = (a, href) => { a.addEventListener('click', () => { a.href = href; }); return a; };
const button = (act) => { const b = document.createElement('button'); b.addEventListener('click', act); return b; };
const ways = {
  'link-dados': (n) => link(data(n), n + '.txt'),
  'link-no-clique': (n) => setInClick(link('/pagina-do-servidor', n + '.txt'), blob(n)),
  'link-sem-nome-no-clique': (n) => setInClick(link(null, ''), data(n)),
  'click-blob': (n) => button(() => link(blob(n), n + '.txt').click()),
  'evento-blob': (n) => button(() => link(blob(n), n + '.txt').dispatchEvent(new MouseEvent('click'))),
  'evento-depois': (n) => button(() => {
    const a = link(blob(n), n + '.txt');
    a.rel = 'noopener';
    setTimeout(() => a.dispatchEvent(new MouseEvent('click')), 0);
  }),
  'evento-no-clique': (n) => button(() => setInClick(link(null, ''), blob(n)).dispatchEvent(new MouseEvent('click'))),
  'click-no-clique': (n) => button(() => setInClick(link('/pagina-do-servidor', n + '.txt'), blob(n)).click()),
  'anexado-evento': (n) => button(() => {
    const a = link(blob(n), n + '.txt');
    a.style.display = 'none';
    document.body.append(a);
    a.dispatchEvent(new MouseEvent('click', {bubbles: true}));
    a.remove();
  }),
  'sem-download': (n) => link(data(n)),
  'sem-download-click': (n) => button(() => link(blob(n)).click()),
};
for (const how of framed ? quadro : topo) {
  const name = place + '-' + how;
  const band = ways[how](name);
  band.style.height = height(1);
  band.addEventListener('click', () => fetch('/clicou?' + name));
  document.body.append(band);
}
if (!framed && quadro.length) {
  const frame = document.createElement('iframe');
  frame.src = '/__entrada?quadro';
  frame.style.height = height(quadro.length);
  document.body.append(frame);
}
</script></body></html>
PAGE
} >"$E2E_RECORD/entrada.html"
start_on_standin
eval "$(xdotool getwindowgeometry --shell "$window")"
x=$((X + WIDTH / 2))
band_y() { echo $((Y + HEIGHT * (2 * $1 + 1) / (2 * ${#shown[@]}))); }
wait_for_colour "$x" "$(band_y $((${#shown[@]} - 1)))" 14151A 15 || fail "the page and its frame did not show"

# Answers the save dialog with a path of our own and compares what arrived
# there with the bytes the page made.
saves() {
  local name=$1 target="$E2E_DIR/$1.salvo" dialog
  dialog=$(wait_for_other_window 15 "$window") || fail "no save dialog for $name"
  save_through "$dialog" "$target"
  printf 'conteúdo de %s\0\377\n' "$name" >"$E2E_DIR/$name.esperado"
  cmp -s "$target" "$E2E_DIR/$name.esperado" || fail "saved for $name: $(od -c "$target" | head -n 3)"
}

# No dialog, no other window.
does_nothing() {
  sleep 2
  if other_window "$window" >/dev/null; then fail "$1 opened a window"; fi
}

for index in "${!shown[@]}"; do
  read -r where how outcome <<<"${shown[$index]}"
  name="$where-$how"
  give_until 5 requested "^GET /clicou\\?$name\$" -- click_at "$x" "$(band_y "$index")" ||
    fail "$name was not clicked"
  case $outcome in
    salva) saves "$name" ;;
    nada) does_nothing "$name" ;;
  esac
  for at in 0 "$index"; do
    wait_for_colour "$x" "$(band_y "$at")" 14151A 5 || fail "$name replaced the page"
  done
done
if requested '^GET /pagina-do-servidor'; then fail "a page of the server was asked for in place of a file"; fi

close_window "$window"
wait_exit "$shell" 10
[ "$EXIT_CODE" = 0 ] || fail "exit code after closing: $EXIT_CODE"
echo PASS
