#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and
# runs every test.  BUILD_DIR picks another build directory (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[[ "$build" == /* ]] || build="$PWD/$build"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKWZ_WERROR=ON "$@"
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
