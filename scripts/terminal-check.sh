#!/usr/bin/env bash
# Runs kwzmaint as node 1 on a copy of the sample board in an 80x25 tmux pane
# and checks that the terminal ends up showing exactly the run's final screen,
# examples/expected-screen.txt (trailing spaces aside).  Needs a built
# kwzmaint; BUILD_DIR picks the build directory (default: build).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
[[ "$build" == /* ]] || build="$PWD/$build"
binary="$build/kwzmaint"
[[ -x "$binary" ]] || { echo "no $binary: build it first" >&2; exit 2; }

# An 8.3 name, as a DOS board directory has.
work="$(mktemp -d "${TMPDIR:-/tmp}/kwzXXXXX")"
session="kwzmaint-check-$$"
cleanup() {
    tmux kill-session -t "=$session" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
cp -R "$root/examples/board" "$work/board"

# The pane stays open after the run so it can be read; the status file says
# the run is over.
tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$work/board' && '$binary' 1; echo \$? > '$work/status'; sleep 600"
for _ in $(seq 1 600); do
    [[ -s "$work/status" ]] && break
    sleep 0.1
done
[[ -s "$work/status" ]] || { echo "kwzmaint did not finish in the pane" >&2; exit 1; }

# On a terminal of 25 rows the renderer leaves the cursor on row 25, so
# nothing scrolls: the pane's 25 rows are the virtual screen's.
tmux capture-pane -p -t "=$session:" -S 0 -E 24 | sed -e 's/ *$//' >"$work/screen.txt"
status="$(cat "$work/status")"
if ! diff -u "$root/examples/expected-screen.txt" "$work/screen.txt"; then
    echo "the terminal does not show the run's final screen (above: expected, then shown)" >&2
    exit 1
fi
[[ "$status" == 0 ]] || { echo "kwzmaint exited with status $status" >&2; exit 1; }
echo "terminal shows the final screen of the sample board's run"
