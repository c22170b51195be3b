#!/usr/bin/env bash
# Runs the tests of a cross build under the target's emulator and the sample
# board through the target's program, every file it leaves compared byte for
# byte with what the native program leaves (a copy in lower-case names too,
# compared file by file under each name in capitals):
#   scripts/cross-test.sh aarch64   qemu-user with the target's libraries
#   scripts/cross-test.sh windows   wine
# Builds what is missing (scripts/cross-build.sh, into KWZ_CROSS_BUILD_DIR
# as there; the native program in BUILD_DIR, default build/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-}"
build="${KWZ_CROSS_BUILD_DIR:-$root/build-$target}"
[[ "$build" == /* ]] || build="$PWD/$build"
case "$target" in
    aarch64) program=(qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/kwzmaint") ;;
    windows) program=(wine "$build/kwzmaint.exe") ;;
    *) echo "usage: $0 aarch64|windows" >&2; exit 2 ;;
esac
native="${BUILD_DIR:-$root/build}"
[[ "$native" == /* ]] || native="$PWD/$native"

[[ -f "$build/CMakeCache.txt" ]] || KWZ_CROSS_BUILD_DIR="$build" "$root/scripts/cross-build.sh" "$target"
cmake --build "$build"
[[ -x "$native/kwzmaint" ]] || { cmake -S "$root" -B "$native" -G Ninja >/dev/null && cmake --build "$native" --target kwzmaint; }

if [[ "$target" == windows ]]; then
    # A prefix of this user's own, made once, quietly; DISPLAY unset keeps
    # wine from looking for a screen.
    export WINEPREFIX="${WINEPREFIX:-$HOME/.wine-kwzmaint}" WINEDEBUG=-all
    unset DISPLAY
    wineboot --init >/dev/null 2>&1 || true
fi

echo "== $target: the tests under the emulator"
# The SIGKILL, live-door and concurrent-runs tests run the real program for
# minutes on end; under an emulator they would take most of CI, and they run
# natively.
# An emulator now and then fails to start a test at all on a loaded machine
# (no output, no result): such a test gets a second start. A test that
# started and failed stays failed, or a flaky test would pass here unseen.
results="$build/Testing/emulator-tests.xml"
rm -f "$results"
if ! ctest --test-dir "$build" --output-on-failure -j 8 --output-junit "$results" \
    -E '^(Killed|LiveDoor|ConcurrentRuns)\.'; then
    unstarted="$("$root/scripts/unstarted-tests.py" "$results")" || exit 1
    echo "== $target: a second start for the tests the emulator never started: $unstarted"
    ctest --test-dir "$build" --output-on-failure -R "$unstarted"
fi

echo "== $target: the sample board, compared with the native run"
work="$(mktemp -d "${TMPDIR:-/tmp}/kwzXXXXX")"
trap 'rm -rf "$work"' EXIT
# 8.3 names, as a DOS board directory has.
for run in NATIVE TARGET; do cp -R "$root/examples/board" "$work/$run"; done
(cd "$work/NATIVE" && "$native/kwzmaint" 1 >"$work/native.log" </dev/null)
(cd "$work/TARGET" && "${program[@]}" 1 >"$work/target.log" </dev/null)
diff -r "$work/NATIVE" "$work/TARGET"
# The first and last lines say when, where and how long: the rest is the
# run's own, and the last line's outcome and figures must agree too.
log_body() { sed -e '1d' -e '$s/^kwzmaint ended .* seconds: //' "$1"; }
cmp <(log_body "$work/native.log") <(log_body "$work/target.log")
echo "$target: every file of the sample board's run, and its log, is byte for byte the native run's"

echo "== $target: the sample board in lower-case names, compared with the native run"
# As Windows tools write them. Under wine, as on NTFS, names fold case: the
# run must take no file for a second spelling of itself. The host keeps the
# spellings it finds, so the files are compared by name in capitals.
lower="$work/LOWER"
(cd "$root/examples/board" && find . -type d) | while read -r d; do mkdir -p "$lower/${d,,}"; done
(cd "$root/examples/board" && find . -type f) | while read -r f; do cp "$root/examples/board/$f" "$lower/${f,,}"; done
(cd "$lower" && "${program[@]}" 1 >"$work/lower.log" </dev/null)
by_dos_name() { (cd "$1" && find . -type f | sort | while read -r f; do printf '%s %s\n' "${f^^}" "$(md5sum <"$f" | cut -d' ' -f1)"; done | sort); }
diff <(by_dos_name "$work/NATIVE") <(by_dos_name "$lower")
cmp <(log_body "$work/native.log") <(log_body "$work/lower.log")
echo "$target: every file of the lower-case board's run holds what the native run's file of that name holds"
