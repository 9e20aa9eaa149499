#!/usr/bin/env bash
# Builds the Windows installer with NSIS from a Windows build: the program
# and its WebView2 loader, the reference server, and Node.js for Windows
# (scripts/node-dist.sh) with its licence. The names and the version come
# from settings.json, as everywhere else. `make package` and the installer's
# own test both build it here, so the test runs what ships.
#
#   build-installer.sh BUILD_FOLDER [OUTPUT_FOLDER]
#
# Writes <packageName>-<version>-setup.exe to OUTPUT_FOLDER (the build
# folder by default) and prints its path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?usage: build-installer.sh BUILD_FOLDER [OUTPUT_FOLDER]}" && pwd)
output=$(cd "${2:-$build}" && pwd)

# node-dist.sh keeps only the program; the licence text comes from the
# nodejs package our machines have, Node 20 like the node.exe carried.
node_licence=/usr/share/doc/nodejs/LICENSE
[ -f "$node_licence" ] || {
  echo "build-installer: Node.js's licence text is missing ($node_licence, from the nodejs package)" >&2
  exit 1
}
for file in "$build/bin/dorv-desktop.exe" "$build/bin/WebView2Loader.dll"; do
  [ -f "$file" ] || { echo "build-installer: $file is missing (make windows builds it)" >&2; exit 1; }
done
node_exe=$(bash "$repo/scripts/node-dist.sh" win-x64)

# One NAME=value line per define. The publisher is the middle label of the
# reverse-domain identifier, as in desktop/cmake/settings.cmake.
defines=$(node - "$repo/desktop/src/config/settings.json" "$repo/desktop" <<'EOF'
const { readFileSync } = require('node:fs');
const { resolve } = require('node:path');
const settings = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const icon = settings.icons.find((name) => name.endsWith('.ico'));
if (!icon) throw new Error('settings.json lists no .ico icon');
const version = /^(\d+)\.(\d+)\.(\d+)(-[0-9A-Za-z.-]+)?(\+[0-9A-Za-z.-]+)?$/.exec(settings.version);
if (!version) throw new Error(`settings.json: version "${settings.version}" is not a semantic version`);
const values = {
  PRODUCT_NAME: settings.productName,
  VERSION: settings.version,
  VERSION_QUAD: `${version[1]}.${version[2]}.${version[3]}.0`,
  IDENTIFIER: settings.identifier,
  PUBLISHER: settings.identifier.split('.')[1],
  PACKAGE_NAME: settings.package.packageName,
  // The icons are named from desktop/, as CMake reads them.
  ICON: resolve(process.argv[3], icon),
};
for (const [name, value] of Object.entries(values)) {
  // makensis would read a quote or a $ inside a define as its own.
  if (!/^[^"$\n]+$/.test(value)) throw new Error(`settings.json: ${name} cannot go into the installer: ${value}`);
  console.log(`${name}=${value}`);
}
EOF
)
package_name=$(sed -n 's/^PACKAGE_NAME=//p' <<<"$defines")
version=$(sed -n 's/^VERSION=//p' <<<"$defines")
installer="$output/$package_name-$version-setup.exe"

arguments=()
while IFS= read -r define; do arguments+=("-D$define"); done <<<"$defines"
arguments+=(
  "-DPROGRAM=$build/bin/dorv-desktop.exe"
  "-DLOADER=$build/bin/WebView2Loader.dll"
  "-DBACKEND=$repo/src/backend"
  "-DNODE=$node_exe"
  "-DNODE_LICENCE=$node_licence"
  "-DOUTPUT=$installer"
)
# Warnings are errors: a define the script expects and did not get, or a
# file it could not find, must not make an installer that half works.
makensis -V2 -WX -INPUTCHARSET UTF8 "${arguments[@]}" "$here/installer.nsi" >&2
echo "$installer"
