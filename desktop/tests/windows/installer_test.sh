#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own: it
# writes where it would on a person's machine (their programs folder, Start
# menu and list of installed programs), so it gets a machine of its own.
#  1. Built from this build as `make package` builds it; installer and
#     uninstaller carry the program's icon and version information.
#  2. Installed silently (/S) into a folder that already holds files of the
#     person's own, in node\ and dorv-app\ too; then again over what stands
#     for an older version, whose listed files go, folders and all; then over
#     a version that kept no list of its files. The person's files stay
#     throughout; the files are this build's; the Start-menu shortcut and the
#     uninstall entry are where they belong.
#  3. Started from the shortcut with no DORV_APP_DIR or DORV_NODE, on the
#     stand-in web view runtime: the installed server runs on the bundled
#     node.exe and the window is sent to it. Meanwhile a silent reinstall
#     refuses to replace the running program's files.
#  4. Uninstalled silently: the program's files, the folders they leave
#     empty, the shortcut and the entry are gone; the person's own files in
#     the program's folder stay, and the user's data, the web view's with
#     it, is as it was.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
build=${DORV_WINDOWS_BUILD:?}
# shellcheck source=scripts/xsession.sh
source "$repo/scripts/xsession.sh"
# shellcheck source=scripts/window.sh
source "$repo/scripts/window.sh"
WINDOWS_BIN=$build/bin
# shellcheck source=desktop/tests/windows/windows_run.sh
source "$repo/desktop/tests/windows/windows_run.sh"

work=$(mktemp -d /tmp/dorv-installer-XXXXXX)
export WINEPREFIX=$work/wine WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko, and no menu builder: the shortcut must write nothing
# into the host's own menus.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=;mshtml="
unset DORV_APP_DIR DORV_NODE
# The program's windows need a display; Wine's desktop belongs to the one
# its server was started on, so the session comes before the prefix.
xsession_start
cleanup() {
  windows_session_end
  xsession_stop
  rm -rf "$work"
}
trap cleanup EXIT

setup=$(bash "$repo/desktop/packaging/windows/build-installer.sh" "$build" "$work") ||
  fail "the installer was not built"
[ "$(basename "$setup")" = dorv-desktop-0.2.0-setup.exe ] || fail "the installer is named $(basename "$setup")"

# The version information's strings are UTF-16; the icon's images are listed
# by size and depth.
carries_identity() {
  local strings
  strings=$(wrestool -x --raw -t 16 "$1" | iconv -f UTF-16LE -t UTF-8 -c | tr -d '\0')
  for value in ProductNameDorv ProductVersion0.2.0 CompanyNamedorv 'all rights reserved'; do
    grep -qaF -- "$value" <<<"$strings" || fail "$(basename "$1"): no $value in its version information"
  done
  wrestool -x -t 14 "$1" -o "$work/icon.ico" || fail "$(basename "$1"): no icon"
  [ "$(icotool -l "$work/icon.ico")" = "$(icotool -l "$repo/desktop/icons/icon.ico")" ] ||
    fail "$(basename "$1"): not the program's icon"
}
carries_identity "$setup"

# One server for the prefix until the program has run: what the installer
# wrote to the registry is then read back from the server that holds it,
# whatever the pauses between the steps.
mkdir -p "$WINEPREFIX"
wineserver --persistent
wineboot --init >/dev/null 2>&1
# Node.js refuses the Windows 7 that Wine 8 plays by default.
wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d win10 /f >/dev/null 2>&1
folder() { winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')"; }
local_app_data=$(folder LOCALAPPDATA)
install=$local_app_data/Programs/Dorv
shortcut="$(folder APPDATA)/Microsoft/Windows/Start Menu/Programs/Dorv.lnk"
data=$local_app_data/app.dorv.desktop
entry='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\app.dorv.desktop'

record=$install/installed-files.txt
# The person's own files, there before the program (as in a folder chosen
# with /D=), and what must be true of them after each step.
mkdir -p "$install/node" "$install/dorv-app/notas"
printf 'meu\n' >"$install/node/meu-node.exe"
printf 'ideias\n' >"$install/dorv-app/notas/ideias.txt"
printf 'leia\n' >"$install/LEIA-ME.txt"
own_files() { (cd "$install" && find . -type f -name meu-node.exe -o -name ideias.txt -o -name LEIA-ME.txt | sort) | xargs; }
expected_own="./LEIA-ME.txt ./dorv-app/notas/ideias.txt ./node/meu-node.exe"
own_files_intact() {
  [ "$(own_files)" = "$expected_own" ] && [ "$(cat "$install/node/meu-node.exe")" = meu ] &&
    [ "$(cat "$install/dorv-app/notas/ideias.txt")" = ideias ] || fail "$1: the person's own files changed: $(own_files)"
}

code=0
windows_run "$setup" /S || code=$?
[ "$code" = 0 ] || fail "install: exit code $code"
carries_identity "$install/uninstall.exe"
own_files_intact "install"
# What an older version placed and listed that this one has not (a folder of
# its own among them), and another program.
mkdir -p "$install/dorv-app/velho"
touch "$install/dorv-app/src/backend/antigo.mjs" "$install/node/antigo.dll" "$install/dorv-app/velho/x.js"
printf 'dorv-app\\src\\backend\\antigo.mjs\r\nnode\\antigo.dll\r\ndorv-app\\velho\\x.js\r\n' >>"$record"
# A list is read only below the program's folder, whatever it says.
printf 'fora\n' >"$install/../fora.txt"
printf '..\\fora.txt\r\n' >>"$record"
printf 'older\n' >"$install/dorv-desktop.exe"
code=0
windows_run "$setup" /S || code=$?
[ "$code" = 0 ] || fail "install over an older version: exit code $code"
for file in dorv-app/src/backend/antigo.mjs node/antigo.dll dorv-app/velho; do
  [ ! -e "$install/$file" ] || fail "an older version's $file stayed"
done
own_files_intact "install over an older version"
[ -f "$install/../fora.txt" ] || fail "a listed path outside the program's folder was removed"
# A version from before the list, registered as installed here.
rm "$record"
printf 'older\n' >"$install/dorv-desktop.exe"
code=0
windows_run "$setup" /S || code=$?
[ "$code" = 0 ] || fail "install over a version without a list: exit code $code"
own_files_intact "install over a version without a list"
[ -f "$record" ] || fail "no list of the installed files"

node_exe=$(bash "$repo/scripts/node-dist.sh" win-x64)
while read -r installed source; do
  cmp -s "$install/$installed" "$source" || fail "$installed is not $source"
done <<EOF
dorv-desktop.exe $build/bin/dorv-desktop.exe
WebView2Loader.dll $build/bin/WebView2Loader.dll
dorv-app/src/backend/server.mjs $repo/src/backend/server.mjs
dorv-app/src/backend/migrar.mjs $repo/src/backend/migrar.mjs
node/node.exe $node_exe
node/LICENSE.txt /usr/share/doc/nodejs/LICENSE
EOF

install_windows=$(winepath -w "$install")
[ -f "$shortcut" ] || fail "no shortcut in the Start menu's Programs"
strings -a "$shortcut" | grep -qxF "$install_windows\\dorv-desktop.exe" || fail "the shortcut does not start the program"

# Like the first command of a fresh Wine server, a query may answer nothing:
# asked again for a while, an entry that is there shows.
uninstall_entry() { wine reg query "$entry" 2>"$work/reg.err" | tr -d '\r'; }
registered=$(wait_until 10 uninstall_entry) ||
  fail "no uninstall entry: $(cat "$work/reg.err")"
value() { sed -n "s/^    $1    REG_[A-Z_]*    //p" <<<"$registered"; }
for expected in "DisplayName=Dorv" "DisplayVersion=0.2.0" "Publisher=dorv" "NoModify=0x1" "NoRepair=0x1" \
  "DisplayIcon=$install_windows\\dorv-desktop.exe,0" "InstallLocation=$install_windows" \
  "UninstallString=\"$install_windows\\uninstall.exe\"" "QuietUninstallString=\"$install_windows\\uninstall.exe\" /S"; do
  [ "$(value "${expected%%=*}")" = "${expected#*=}" ] ||
    fail "uninstall entry: ${expected%%=*} is '$(value "${expected%%=*}")', expected '${expected#*=}'"
done
size=$(value EstimatedSize)
((size > 1024)) || fail "uninstall entry: EstimatedSize $size KiB"

# The user's data from before: the refusal of the import, so that no
# question comes, and what stands for the web view's own.
mkdir -p "$data/EBWebView"
: >"$data/.migracao-recusada"
printf 'web view\n' >"$data/EBWebView/Local State"
wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v pv /t REG_SZ /d 120.0.2210.91 /f >/dev/null
cp "$build/standin-webview2/WebView2Loader.dll" "$install/"
record=$work/webview.txt
export_windows_path STANDIN_WEBVIEW2_RECORD "$record"
wine start "$(winepath -w "$shortcut")" || fail "the shortcut did not start"
wait_until 120 grep -qs '^navigate http://127\.0\.0\.1:[0-9]*/__entrada?k=' "$record" ||
  fail "the installed program did not load its server's entry address"
port=$(sed -n 's|^navigate http://127\.0\.0\.1:\([0-9]*\)/__entrada.*|\1|p' "$record" | head -n 1)
grep -q "ouvindo em 127\\.0\\.0\\.1:$port\$" "$data/logs/node.err.log" ||
  fail "the server in the data folder's log is not the window's"
# Wine shows a process's Windows command line to the host, and its working
# folder: the server's is the installed dorv-app, in this test's prefix.
bundled_server() {
  local pid
  for pid in $(pgrep -f '\\Programs\\Dorv\\node\\node\.exe"? src/backend/server\.mjs$'); do
    [ "$(readlink "/proc/$pid/cwd")" = "$(realpath "$install/dorv-app")" ] && return 0
  done
  return 1
}
bundled_server || fail "the server does not run on the bundled node.exe: $(pgrep -af node.exe)"

code=0
windows_run "$setup" /S || code=$?
[ "$code" = 2 ] || fail "a reinstall over the running program: exit code $code, expected 2"
cmp -s "$install/WebView2Loader.dll" "$build/standin-webview2/WebView2Loader.dll" ||
  fail "a reinstall replaced the running program's files"

# The program has nothing to lose here; ending its Wine is enough.
wineserver --kill
wineserver --wait
windows_run "$install/uninstall.exe" /S || fail "the uninstaller did not start"
# It goes on from a copy of itself in the temporary folder, so that it can
# remove itself: done when Wine has nothing left to run.
timeout 120 wineserver --wait || fail "the uninstaller did not end"
own_files_intact "uninstall"
left=$(cd "$install" && find . | sort | xargs)
[ "$left" = ". ./LEIA-ME.txt ./dorv-app ./dorv-app/notas ./dorv-app/notas/ideias.txt ./node ./node/meu-node.exe" ] ||
  fail "the uninstall left: $left"
[ ! -e "$shortcut" ] || fail "the shortcut stayed"
! wine reg query "$entry" >/dev/null 2>&1 || fail "the uninstall entry stayed"
[ -f "$data/.migracao-recusada" ] && [ -s "$data/logs/node.err.log" ] &&
  [ "$(cat "$data/EBWebView/Local State")" = 'web view' ] || fail "the user's data was touched"
echo "ok"
