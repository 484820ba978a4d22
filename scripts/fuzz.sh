#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer on)
# into build-fuzz/ and runs each for the given number of seconds (default 60). The corpora grow
# in build-fuzz/fuzz/corpus/ from run to run; the seeds are written afresh each time by
# kelvaro_fuzz_seeds. An input that breaks a target is saved in build-fuzz/fuzz/crashes/ and
# the script fails. Usage: scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(picture settings_read settings_write)
fi

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVARO_FUZZ=ON -DKELVARO_SANITIZE=ON -DKELVARO_TESTS=OFF -DKELVARO_BENCH=OFF >/dev/null
if ! cmake --build "$build" -j"$(nproc)" --target kelvaro_fuzz_seeds \
    "${targets[@]/#/kelvaro_fuzz_}" >"$build/build.log" 2>&1; then
    tail -40 "$build/build.log"
    exit 1
fi

out=$build/fuzz
rm -rf "$out/seeds"
"$out/kelvaro_fuzz_seeds" "$out/seeds"

# The longest input of each target: pictures need room for a wide one-row bitmap.
declare -A max_len=([picture]=8192 [settings_read]=4096 [settings_write]=4096)

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
failed=0
for target in "${targets[@]}"; do
    mkdir -p "$out/corpus/$target" "$out/crashes/$target"
    log=$out/$target.log
    echo "fuzzing $target for ${seconds}s"
    if ! "$out/kelvaro_fuzz_$target" "$out/corpus/$target" "$out/seeds/$target" \
        -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=20 \
        -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$out/crashes/$target/" \
        >"$log" 2>&1; then
        echo "  $target FAILED; the input is in $out/crashes/$target/, the log in $log"
        grep -E '^\*\*\*|ERROR|SUMMARY' "$log" | head -5 | sed 's/^/  /'
        failed=1
        continue
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    corpus=$(find "$out/corpus/$target" -type f | wc -l)
    cover=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
    echo "  $target: ${runs:-?} runs in ${time:-?}s, $cover, corpus $corpus inputs"
done
exit $failed
