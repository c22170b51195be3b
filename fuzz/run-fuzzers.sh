#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short bounded
# time on its seeds (about a minute in all). Any crash fails the script and
# leaves the input in the artifacts directory, to be kept in fuzz/regressions/.
#
#   fuzz/run-fuzzers.sh [seconds per target, default 12]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-12}"
build="${KWZ_FUZZ_BUILD:-build-fuzz}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A build directory of its own is made for the fuzzers alone; one that exists
# (KWZ_FUZZ_BUILD, say the sanitizer build) keeps its options, fuzzers switched on.
if [[ -f "$build/CMakeCache.txt" ]]; then
    configure=(cmake -S . -B "$build" -DKWZ_FUZZ=ON)
else
    configure=(env CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DKWZ_FUZZ=ON -DKWZ_WERROR=ON
               -DKWZ_TESTS=OFF -DKWZ_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
if ! { "${configure[@]}" &&
       cmake --build "$build" --target fuzz_text_to_number fuzz_text_reader fuzz_write_formatted \
           fuzz_system_paths fuzz_nightly_run fuzz_results_site fuzz_compaction_journal; } >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "fuzz targets: build failed"
    exit 1
fi
artifacts="${KWZ_FUZZ_ARTIFACTS:-$build/fuzz-artifacts}"
mkdir -p "$artifacts"
status=0
for target in text_to_number text_reader write_formatted system_paths nightly_run results_site compaction_journal; do
    binary="$build/fuzz/fuzz_$target"
    # Inputs that once crashed are replayed first; then new inputs from the seeds.
    if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
        "$binary" -runs=0 fuzz/regressions/"$target"/* >"$work/$target-regressions.log" 2>&1 ||
            { echo "fuzz_$target: a kept regression input fails again"; tail -20 "$work/$target-regressions.log"; status=1; }
    fi
    mkdir -p "$work/corpus/$target"
    if "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$work/corpus/$target" "fuzz/corpus/$target" \
        >"$work/$target.log" 2>&1; then
        runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/$target.log" | grep -o '[0-9]*$' || echo '?')"
        echo "fuzz_$target: $runs executions, no failure"
    else
        echo "fuzz_$target: FAILED (input kept in $artifacts)"
        grep -E 'check failed|nightly run:|ERROR|SUMMARY' "$work/$target.log" | head -10
        status=1
    fi
done
exit "$status"
