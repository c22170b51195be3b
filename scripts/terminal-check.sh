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
    tmux kill-session -t "=$session-plain" 2>/dev/null || true
    tmux kill-session -t "=$session-warned" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# Runs node 1 on a copy of the sample board (prepared by $3, a shell command
# run in the copy) in a new 80x25 pane, tmux session $session-$1; leaves the
# pane's rows in $2.
run_in_pane() {
    local pane="$session-$1" screen="$2" prepare="$3"
    rm -rf "$work/board" "$work/status"
    cp -R "$root/examples/board" "$work/board"
    (cd "$work/board" && eval "$prepare")
    # The pane stays open after the run so it can be read; the status file
    # says the run is over.
    tmux new-session -d -s "$pane" -x 80 -y 25 \
        "cd '$work/board' && '$binary' 1; echo \$? > '$work/status'; sleep 600"
    for _ in $(seq 1 600); do
        [[ -s "$work/status" ]] && break
        sleep 0.1
    done
    [[ -s "$work/status" ]] || { echo "kwzmaint did not finish in the pane" >&2; exit 1; }
    # On a terminal of 25 rows the renderer leaves the cursor on row 25, so
    # nothing scrolls: the pane's 25 rows are the virtual screen's.
    tmux capture-pane -p -t "=$pane:" -S 0 -E 24 | sed -e 's/ *$//' >"$screen"
    local status
    status="$(cat "$work/status")"
    [[ "$status" == 0 ]] || { echo "kwzmaint exited with status $status" >&2; exit 1; }
}

run_in_pane plain "$work/screen.txt" ":"
if ! diff -u "$root/examples/expected-screen.txt" "$work/screen.txt"; then
    echo "the terminal does not show the run's final screen (above: expected, then shown)" >&2
    exit 1
fi
echo "terminal shows the final screen of the sample board's run"

# A run with a warning (a leftover copy of the questions, kept aside): the
# frame stays where it is and row 25 sums the warning up in 79 columns.
run_in_pane warned "$work/warned.txt" "cat DATA/KWZVOTE.QTN DATA/KWZVOTE.QTN > DATA/KWZVOTE.TMP"
if ! diff -u <(head -n 24 "$root/examples/expected-screen.txt") <(head -n 24 "$work/warned.txt"); then
    echo "a warning moved the run's final screen (above: expected, then shown)" >&2
    exit 1
fi
summary="$(sed -n 25p "$work/warned.txt")"
if [[ "$summary" != "Warning: KWZVOTE.TMP held "* || ${#summary} -gt 79 ]]; then
    echo "row 25 does not sum the warning up in 79 columns: '$summary'" >&2
    exit 1
fi
echo "a run with a warning keeps the frame in place and sums it up on row 25"
