#!/usr/bin/env bash
# Formats the tracked C++ sources with the committed .clang-format.
#   scripts/format.sh           rewrite the files in place
#   scripts/format.sh --check   list what is not formatted and fail (what CI runs)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || scripts/install-deps.sh
mapfile -t files < <(git ls-files '*.cc' '*.cpp' '*.h')
if [[ ${1:-} == --check ]]; then
    clang-format --dry-run -Werror "${files[@]}"
else
    clang-format -i "${files[@]}"
fi
