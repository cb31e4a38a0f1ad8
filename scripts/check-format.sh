#!/usr/bin/env bash
# Fails, naming the files, when clang-format (with the root .clang-format) would change any C or
# C++ file of the tree. Reformat with: clang-format-14 -i <file>...
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format-14 >/dev/null; then
    echo "check-format.sh: clang-format-14 is missing (scripts/setup-debian.sh installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
    '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' | while read -r f; do [[ -f $f ]] && echo "$f"; done)

# clang-format names each file it would change in its diagnostics ("<file>:<line>:<col>: error:").
mapfile -t unformatted < <(printf '%s\0' "${files[@]}" |
    xargs -0 -n 40 -P "$(nproc)" clang-format-14 --dry-run --Werror 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error:.*/\1/p' | sort -u)

if ((${#unformatted[@]} > 0)); then
    echo "check-format.sh: clang-format would change ${#unformatted[@]} file(s):" >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "check-format.sh: ${#files[@]} C/C++ files formatted"
