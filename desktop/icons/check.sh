#!/usr/bin/env bash
# Fails when an icon file kept here differs from what generate.sh draws now.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
bash "$here/generate.sh" "$fresh"
status=0
for file in 32x32.png 128x128.png 128x128@2x.png icon.ico; do
  cmp --quiet "$here/$file" "$fresh/$file" || {
    echo "icons: $file is not what the drawings give; run desktop/icons/generate.sh" >&2
    status=1
  }
done
exit $status
