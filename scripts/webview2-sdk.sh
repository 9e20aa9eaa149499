#!/usr/bin/env bash
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, at the
# version pinned in scripts/webview2/restore.csproj) outside the source tree,
# and prints the package's folder. Needs the .NET SDK (dotnet).
#
#   webview2-sdk.sh [--check]   --check: only print where it would be, if restored
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
project="$here/webview2/restore.csproj"
version=$(sed -n 's:.*<WebView2Version>\(.*\)</WebView2Version>.*:\1:p' "$project")
packages="${DORV_NUGET_PACKAGES:-${XDG_CACHE_HOME:-$HOME/.cache}/dorv-desktop/nuget}"
sdk="$packages/microsoft.web.webview2/$version"

if [ ! -f "$sdk/build/native/include/WebView2.h" ]; then
  [ "${1:-}" != --check ] || exit 1
  command -v dotnet >/dev/null 2>&1 || {
    echo "webview2-sdk: the .NET SDK (dotnet) is needed to fetch the WebView2 SDK" >&2
    exit 3
  }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$project" "$work/"
  echo "webview2-sdk: restoring Microsoft.Web.WebView2 $version into $packages" >&2
  dotnet restore "$work/restore.csproj" --packages "$packages" --nologo -v quiet >&2
  [ -f "$sdk/build/native/include/WebView2.h" ] || {
    echo "webview2-sdk: the restore left no WebView2.h in $sdk" >&2
    exit 1
  }
fi
echo "$sdk"
