#!/usr/bin/env bash
# Installs what is missing, builds kwzmaint and runs the nightly maintenance
# as node 1 on a copy of the sample board (examples/board stays as it is),
# then shows the files the run left.  BUILD_DIR picks another build directory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[[ "$build" == /* ]] || build="$PWD/$build"

"$root/scripts/install-deps.sh"
echo "building kwzmaint in $build ..."
mkdir -p "$build"
if ! { cmake -S "$root" -B "$build" -G Ninja && cmake --build "$build" --target kwzmaint; } >"$build/demo-build.log" 2>&1; then
    cat "$build/demo-build.log" >&2
    exit 1
fi

# An 8.3 name, as a DOS board directory has.
board="$(mktemp -d "${TMPDIR:-/tmp}/kwzXXXXX")"
cp -R "$root/examples/board/." "$board/"

set +e
(cd "$board" && "$build/kwzmaint" 1)
status=$?
set -e

# A results display with its colour codes (byte 3 and a character) as {x}.
show_display() { sed -e 's/\x03\(.\)/{\1}/g' -e 's/\r$//' "$1"; }

echo
echo "kwzmaint exited with status $status; the board it worked on: $board"
echo
echo "== files after the run"
(cd "$board" && ls -l DATA MENUS)
for display in "$board"/MENUS/KWZR*.MNU; do
    name="$(basename "$display")"
    number="${name#KWZR}"
    number="${number%.MNU}"
    echo
    echo "== MENUS/$name (results display of question $number)"
    show_display "$display"
    counts="$board/DATA/KWZR$number.RND"
    if [[ -f "$counts" ]]; then
        echo "-- DATA/KWZR$number.RND, votes per answer: $(od -An -v --endian=little -t d4 "$counts" | xargs)"
    fi
done
exit "$status"
