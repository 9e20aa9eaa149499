#!/usr/bin/env bash
# Builds the Debian package with CPack into a folder of its own, then reads
# it back: its control fields, its file list, and its contents unpacked;
# lintian and AppStream's validator judge it too.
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
[ "$(field Description | head -n 1)" = "$description" ] || fail "Description: $(field Description)"
[ -n "$(field Description | sed 1d)" ] || fail "no extended description"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The package carries its own Node.js; it recommends only the dictionary of
# the language it speaks.
[ "$(field Recommends)" = hunspell-pt-br ] || fail "Recommends: $(field Recommends)"
depends=$(field Depends)
# Worked out by dpkg-shlibdeps, not listed by hand.
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libc6 'libstdc\+\+6'; do
  grep -Eq "(^|, )$library(,|$| )" <<<"$depends" || fail "Depends lacks $library: $depends"
done
# Named by hand: the program starts it, and links against nothing of it.
grep -Eq '(^|, )xdg-utils(,|$| )' <<<"$depends" || fail "Depends lacks xdg-utils: $depends"

# The program, its job keeper and the server live together under lib/; bin/
# holds only a link to the program.
listing=$(dpkg-deb --contents "$deb")
folder=/usr/lib/$name
expect_entry() { grep -Eq "$1" <<<"$listing" || fail "no entry matching $1"; }
expect_entry "^lrwxrwxrwx .* \./usr/bin/$name -> \.\./lib/$name/$name$"
expect_entry "^-rwxr-xr-x .* \.$folder/$name$"
expect_entry "^-rwxr-xr-x .* \.$folder/$name-job$"
expect_entry "^-rwxr-xr-x .* \.$folder/node/node$"
expect_entry " \.$folder/dorv-app/src/backend/server\.mjs$"
expect_entry " \./usr/share/applications/$name\.desktop$"
expect_entry "^-rw-r--r-- .* \./usr/share/doc/$name/copyright$"
expect_entry "^-rw-r--r-- .* \./usr/share/doc/$name/changelog\.gz$"
expect_entry "^-rw-r--r-- .* \./usr/share/man/man1/$name\.1\.gz$"
expect_entry "^-rw-r--r-- .* \./usr/share/metainfo/[^/]+\.metainfo\.xml$"
expect_entry "^-rw-r--r-- .* \./usr/share/lintian/overrides/$name$"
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

# The Node.js it carries runs, and is Node.js 20.
node_version=$("$root$folder/node/node" --version) || fail "the bundled node does not run"
[[ $node_version == v20.* ]] || fail "the bundled node is $node_version"

# The copyright file gives Node.js's licence word for word: its paragraph,
# less the one-space indent and with " ." lines blank again, is the licence
# file the build took it from (trailing blanks aside).
doc=$root/usr/share/doc/$name
license_file=$(sed -n 's/^DORV_NODE_LICENSE:[A-Z]*=//p' "$build/CMakeCache.txt")
grep -qx "Files: usr/lib/$name/node/\*" "$doc/copyright" || fail "the copyright file has no paragraph for node/"
awk '/^License: Node\.js$/ { inside = 1; next } inside && !/^ / { exit } inside' "$doc/copyright" |
  sed -e 's/^ //' -e 's/^\.$//' >"$work/node-license"
sed -e 's/[[:space:]]*$//' "$license_file" | cmp -s - "$work/node-license" ||
  fail "the copyright file does not hold $license_file as it is"
grep -qx 'License: LicenseRef-proprietary' "$doc/copyright" || fail "the copyright file does not name the program's own terms"
[ "$(zcat "$doc/changelog.gz" | head -n 1 | cut -d ' ' -f 1-2)" = "$name ($version)" ] ||
  fail "the changelog does not begin with $version: $(zcat "$doc/changelog.gz" | head -n 1)"
manual=$(zcat "$root/usr/share/man/man1/$name.1.gz")
for word in DORV_APP_DIR DORV_NODE XDG_DATA_HOME node.err.log 'EXIT STATUS'; do
  grep -qF "$word" <<<"$manual" || fail "the manual page does not mention $word"
done

# The metainfo file on its own, then beside the .desktop entry it launches.
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate rejects the metainfo"; }
appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 ||
  { cat "$work/appstream.log" >&2; fail "appstreamcli validate-tree rejects the installed tree"; }

# Lintian with the package's own overrides: no error, no warning.
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings"; }

[ "$failures" = 0 ] || exit 1
echo PASS
