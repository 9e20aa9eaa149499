#!/usr/bin/env bash
# Builds the Debian package with CPack into a folder of its own, then reads
# it back: its control fields, its file list, and its contents unpacked.
# Arguments: the build folder, then the package name, version and
# description it must carry.
set -euo pipefail
build=$1 name=$2 version=$3 description=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: not one .deb: ${debs[*]}" >&2; exit 1; }
deb=${debs[0]}
[ "$(basename "$deb")" = "${name}_${version}_$(dpkg --print-architecture).deb" ] ||
  fail "file name $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$name" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Description)" = "$description" ] || fail "Description: $(field Description)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ "$(field Recommends)" = nodejs ] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0; do
  grep -Eq "(^|, )$library(,|$| )" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# The program, its job keeper and the server live together under lib/; bin/
# holds only a link to the program.
listing=$(dpkg-deb --contents "$deb")
folder=/usr/lib/$name
expect_entry() { grep -Eq "$1" <<<"$listing" || fail "no entry matching $1"; }
expect_entry "^lrwxrwxrwx .* \./usr/bin/$name -> \.\./lib/$name/$name$"
expect_entry "^-rwxr-xr-x .* \.$folder/$name$"
expect_entry "^-rwxr-xr-x .* \.$folder/$name-job$"
expect_entry " \.$folder/dorv-app/src/backend/server\.mjs$"
expect_entry " \./usr/share/applications/$name\.desktop$"
for size in 32 128 256; do
  expect_entry " \./usr/share/icons/hicolor/${size}x${size}/apps/$name\.png$"
done
[ "$(grep -c ' \./usr/bin/.' <<<"$listing")" = 1 ] ||
  fail "bin/ holds more than the link: $(grep ' \./usr/bin/' <<<"$listing")"

root=$work/root
dpkg-deb --extract "$deb" "$root"
[ "$(readlink -f "$root/usr/bin/$name")" = "$root$folder/$name" ] || fail "the link does not reach the program"
[ -x "$root$folder/$name" ] || fail "the program is not executable"
desktop-file-validate "$root/usr/share/applications/$name.desktop" || fail "the .desktop entry does not validate"
for size in 32 128 256; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$name.png
  # The width and height of a PNG, from its header.
  [ "$(od -An -tu4 --endian=big -j16 -N8 "$png" | xargs)" = "$size $size" ] ||
    fail "$png is not ${size}x${size}"
done

[ "$failures" = 0 ] || exit 1
echo PASS
