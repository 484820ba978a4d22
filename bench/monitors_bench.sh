#!/usr/bin/env bash
# Measures the saver's animation on one, two and three monitors in the same run: CPU time per
# frame of the saver and of the X server, each beside the one-monitor figure. The covers of the
# other monitors are painted once and cost nothing per frame, so three monitors may cost at most
# 1.05 x one. With [Display] Monitors=All the one window across two and three monitors copies
# the picture once per step however many monitors it crosses: at most 1.1 x one monitor. The monitors are real RandR outputs of Xorg's dummy driver, 1920 x 1080 each, side
# by side with the primary one on the left; between measurements the outputs are rearranged, so
# all three share one server and the machine's noise. Needs root and Xorg with the dummy driver
# (xserver-xorg-core, xserver-xorg-video-dummy); without them it says so and measures nothing.
#
# Usage: bench/monitors_bench.sh BUILD_DIR [RUNS [SECONDS]]
set -euo pipefail

build=${1:?usage: monitors_bench.sh BUILD_DIR [RUNS [SECONDS]]}
runs=${2:-5}
seconds=${3:-8}
build=$(cd "$build" && pwd)
# The same server configuration as the end-to-end tests with several monitors.
config=$(cd "$(dirname "$0")/.." && pwd)/tests/support/xorg-dummy.conf
meter=$build/bench/kelvaro_frame_meter
if [ "$(id -u)" -ne 0 ] || [ ! -e /usr/lib/xorg/modules/drivers/dummy_drv.so ]; then
    echo "monitors_bench: needs root and Xorg with the dummy driver; not measured"
    exit 0
fi

work=$(mktemp -d)
xorg=""
cleanup() {
    if [ -n "$xorg" ]; then
        kill "$xorg" 2>/dev/null || true
        wait "$xorg" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# The saver on its defaults, with a picture of colours that are neither black nor white, as in
# saver_bench.sh; the probe lies inside the picture wherever it starts.
mkdir "$work/saver"
cp "$build/kelvaro" "$work/saver/"
/usr/bin/convert -size 300x200 gradient:'#c04020-#2040c0' BMP3:"$work/saver/quarn4.bmp"
probe=251,201

mkfifo "$work/displayfd"
Xorg -displayfd 3 -config "$config" -noreset -nolisten tcp -logfile "$work/xorg.log" \
    -novtswitch -sharevts 3>"$work/displayfd" >/dev/null 2>&1 &
xorg=$!
read -r -t 20 number <"$work/displayfd" || true
if [ -z "${number:-}" ]; then
    echo "monitors_bench: the X server did not start" >&2
    exit 1
fi
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
xsetroot -solid white
xrandr --addmode DUMMY1 1920x1080 --addmode DUMMY2 1920x1080

monitors() { # COUNT: that many 1920 x 1080 monitors side by side, DUMMY0 primary on the left
    local command=(xrandr --fb "$(( $1 * 1920 ))x1080")
    for i in 0 1 2; do
        if [ "$i" -lt "$1" ]; then
            command+=(--output "DUMMY$i" --mode 1920x1080 --pos "$(( i * 1920 ))x0")
        else
            command+=(--output "DUMMY$i" --off)
        fi
    done
    "${command[@]}" --output DUMMY0 --primary
}

results=$work/results
: >"$results"
measure() { # NAME: one measurement of the saver as the settings file has it now
    if line=$(cd "$work/saver" && "$meter" --server-pid "$xorg" --seconds "$seconds" \
        --probe "$probe" --want picture -- "$work/saver/kelvaro" 2>/dev/null); then
        echo "run=$run name=$1 $line" >>"$results"
    else
        echo "monitors_bench: run $run, $1, failed" >&2
    fi
}
echo "monitors_bench: $runs runs of ${seconds} s each, 1920x1080 monitors on $(nproc) cores"
for run in $(seq 1 "$runs"); do
    for count in 1 2 3; do
        monitors "$count"
        rm -f "$work/saver/kelvaro.ini"
        measure "m$count"
        # The picture's start and the probe count from the rectangle's top-left corner, which
        # is the primary monitor's here.
        if [ "$count" -gt 1 ]; then
            printf '[Display]\nMonitors=All\n' >"$work/saver/kelvaro.ini"
            measure "a$count"
        fi
    done
done
rm -f "$work/saver/kelvaro.ini"

. "$(dirname "$0")/figures.sh"

echo
row "figure (median of $runs runs)" "monitors" "one" "ratio" "target"
for count in 2 3; do
    target="report"
    [ "$count" -eq 3 ] && target="<= 1.05 (floor: one monitor)"
    row "saver CPU per frame, $count monitors, us" "$(field "m$count" cpu_us_per_frame | median)" \
        "$(field m1 cpu_us_per_frame | median)" "$(ratios "m$count" m1 cpu_us_per_frame | median)" \
        "$target"
    row "X server CPU per frame, $count mon., us" \
        "$(field "m$count" server_us_per_frame | median)" \
        "$(field m1 server_us_per_frame | median)" \
        "$(ratios "m$count" m1 server_us_per_frame | median)" "report"
    row "frames per second, $count monitors" "$(field "m$count" fps | median)" \
        "$(field m1 fps | median)" "$(ratios "m$count" m1 fps | median)" "= 1 (same schedule)"
done
for count in 2 3; do
    row "saver CPU per frame, All x$count, us" "$(field "a$count" cpu_us_per_frame | median)" \
        "$(field m1 cpu_us_per_frame | median)" "$(ratios "a$count" m1 cpu_us_per_frame | median)" \
        "<= 1.1 (floor: one monitor)"
    row "X server CPU per frame, All x$count, us" \
        "$(field "a$count" server_us_per_frame | median)" \
        "$(field m1 server_us_per_frame | median)" \
        "$(ratios "a$count" m1 server_us_per_frame | median)" "report"
    row "frames per second, All x$count" "$(field "a$count" fps | median)" \
        "$(field m1 fps | median)" "$(ratios "a$count" m1 fps | median)" "= 1 (same schedule)"
done
if [ -n "${KELVARO_BENCH_RAW:-}" ]; then
    cat "$results"
fi
