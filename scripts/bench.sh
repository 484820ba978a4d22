#!/usr/bin/env bash
# Builds Kelvaro in release mode into build-bench/ and runs every benchmark of bench/, each
# figure printed beside its floor, measured in the same run, as a ratio.
# Usage: scripts/bench.sh [RUNS [SECONDS]]   (runs of the saver benchmark, seconds each)
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DKELVARO_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

echo "== The saver: animation, start and memory"
bench/saver_bench.sh "$build" "${1:-5}" "${2:-8}"

echo
echo "== The saver's animation on one, two and three monitors"
bench/monitors_bench.sh "$build" "${1:-5}" "${2:-8}"

echo
echo "== The saver under sway, a native Wayland client: animation beside plain clients"
bench/wayland_bench.sh "$build" "${1:-5}" "${2:-10}"

echo
echo "== The saver at rest while the X server's screen saver blanks the screen"
bench/unseen_bench.sh "$build" "${2:-10}"

echo
echo "== The saver at rest under sway while another workspace is shown"
bench/wayland_unseen_bench.sh "$build" "${2:-10}"

echo
echo "== The saver at rest under sway with two outputs: swaylock over both, every output off"
bench/wayland_dark_bench.sh "$build" "${2:-10}"

echo
echo "== kelvaro-idle: wake-ups while waiting, memory, start after the idle time"
echo "   targets: at most 1 wake-up a minute, under 10 MB resident, the start within 0.5 s"
bench/idle_bench.sh "$build" 60 5

for program in "$build"/bench/kelvaro_bench_*; do
    [ -x "$program" ] || continue
    echo
    echo "== $(basename "$program")"
    "$program"
done
