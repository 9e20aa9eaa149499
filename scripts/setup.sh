#!/usr/bin/env bash
# Installs what building, running and testing need and is not there yet.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev
  xvfb xauth openbox xdotool x11-utils imagemagick strace
  dbus-daemon python3-gi
  libbrotli-dev brotli librsvg2-bin icoutils binutils-mingw-w64-x86-64 desktop-file-utils
  clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14 shellcheck
  g++-mingw-w64-x86-64-posix wine wine64
  nsis lintian appstream
  weston hunspell-en-us hunspell-pt-br xdg-utils
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Windows edition's WebView2 SDK, through dotnet; without dotnet the
# Windows edition is skipped (an error under CI).
if command -v dotnet >/dev/null 2>&1; then
  bash "$(dirname "$0")/webview2-sdk.sh" >/dev/null
elif [ "${CI:-}" = true ]; then
  echo "setup: the .NET SDK (dotnet) is needed for the Windows edition's WebView2 SDK" >&2
  exit 1
else
  echo "setup: no .NET SDK (dotnet): the Windows edition cannot be built here"
fi
