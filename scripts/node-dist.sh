#!/usr/bin/env bash
# Fetches Node.js as the npm package node-<platform> ships it (win-x64 or
# linux-x64), at the one version the tests use and the packages carry,
# outside the source tree, and prints the path of the program.
#
#   node-dist.sh win-x64|linux-x64
set -euo pipefail
platform=${1:?usage: node-dist.sh win-x64|linux-x64}
version=20.20.2
case $platform in
  win-x64) program=node.exe ;;
  linux-x64) program=node ;;
  *) echo "node-dist: unknown platform $platform" >&2; exit 2 ;;
esac
folder="${XDG_CACHE_HOME:-$HOME/.cache}/dorv-desktop/node-$platform-$version"
if [ ! -f "$folder/$program" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  echo "node-dist: fetching node-$platform $version" >&2
  (cd "$work" && npm pack "node-$platform@$version" --silent >/dev/null)
  tar xzf "$work/node-$platform-$version.tgz" -C "$work"
  mkdir -p "$folder"
  mv "$work/package/bin/$program" "$folder/$program"
fi
echo "$folder/$program"
