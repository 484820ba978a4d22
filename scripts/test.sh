#!/usr/bin/env bash
# Sets everything up, builds, checks the tree's formatting and layout (scripts/lint.sh), and
# runs every test: each test process gets an X server of its own, so nothing here needs a
# display. Then the whole suite once more, built with
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/ (the program that the
# end-to-end tests start included), and each fuzz target for a minute. KELVARO_FUZZ_SECONDS
# sets another time per target; 0 leaves the fuzzing out.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The tree's habits: every source formatted, and the program written against the stand-ins.
scripts/lint.sh
# How many tests a CTest run passed, from its summary line ("... out of N").
passed_in() {
    sed -n 's/.*tests passed, 0 tests failed out of \([0-9]*\).*/\1/p' "$1" | tail -n 1
}
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300 | tee build/ctest.log

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARO_SANITIZE=ON \
    -DKELVARO_BENCH=OFF >/dev/null
cmake --build build-sanitize -j"$(nproc)"
# Any report fails the test that caused it; leaks inside system libraries are suppressed, each
# with its reason, in tests/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)" --timeout 300 |
    tee build-sanitize/ctest.log

fuzz_seconds=${KELVARO_FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
    scripts/fuzz.sh "$fuzz_seconds"
fi

# The Debian package, installed on this machine for real and purged again: that needs root.
if [ "$(id -u)" -eq 0 ]; then
    scripts/package.sh
else
    echo "package: SKIPPED the package test: scripts/package.sh installs it for real and needs root"
fi

total=$(($(passed_in build/ctest.log) + $(passed_in build-sanitize/ctest.log)))
echo "tests: $total passed, 0 failed"
