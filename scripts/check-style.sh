#!/usr/bin/env bash
# Every C++ file in the code format (.clang-format) and every shell script
# clean under shellcheck at warning level; names each file that is not.
set -euo pipefail
cd "$(dirname "$0")/.."

# Formats differ between clang-format versions: the one setup installs.
format=$(command -v clang-format-14 || command -v clang-format)
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
"$format" --dry-run --Werror "${sources[@]}" || {
  echo "check-style: run '$format -i' on the files above" >&2
  status=1
}

# Shell scripts: by name, and the few without the suffix by their first line.
mapfile -t scripts < <(git ls-files '*.sh')
while IFS= read -r file; do
  [[ $file == *.sh ]] || ! head -n1 "$file" | grep -Eq '^#!.*\b(ba)?sh\b' || scripts+=("$file")
done < <(git ls-files)
shellcheck --severity=warning "${scripts[@]}" || status=1

exit "$status"
