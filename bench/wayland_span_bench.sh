#!/usr/bin/env bash
# Measures the saver across two outputs under sway ([Display] Monitors=All: one full-screen
# window on each output, each frame drawn once into the windows it reaches and committed to them
# together) beside the same saver on one output of the same session (Monitors=Primary, the
# other output under a cover painted once): the CPU time per step of the picture, of the saver
# and of the compositor, and the steps a second. Per step rather than per frame, as a step that
# crosses the seam shows as a frame on each output. sway runs on its X11 back end with the
# pixman renderer, two 1024 x 768 outputs at 60 Hz side by side on one Xvfb; the saver keeps its
# default settings with a 300 x 200 picture, which in the rectangle of both outputs crosses the
# seam now and then, and a second run of each with a picture of 1400 x 200, which crosses it at
# every step. The two settings take turns within each run; figures are medians over the runs,
# each ratio the median of the runs' own.
#
# Usage: bench/wayland_span_bench.sh BUILD_DIR [RUNS [SECONDS]]
set -euo pipefail

build=${1:?usage: wayland_span_bench.sh BUILD_DIR [RUNS [SECONDS]]}
runs=${2:-5}
seconds=${3:-10}
build=$(cd "$build" && pwd)
meter=$build/bench/kelvaro_frame_meter
for program in "$build/kelvaro" "$meter"; do
    if [ ! -x "$program" ]; then
        echo "wayland_span_bench: $program is missing (built without the X development files?)" >&2
        exit 1
    fi
done
if ! command -v sway >/dev/null; then
    echo "wayland_span_bench: sway is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

bench=wayland_span_bench
outputs=2
. "$(dirname "$0")/sway_session.sh"

# Colours that are neither black nor white, on a white desktop, as in wayland_bench.sh.
/usr/bin/convert -size 300x200 gradient:'#c04020-#2040c0' BMP3:"$work/saver/small.bmp"
/usr/bin/convert -size 1400x200 gradient:'#c04020-#2040c0' BMP3:"$work/saver/wide.bmp"
probe=251,201
start_sway
client=("$(command -v env)" -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket"
    XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" XDG_SESSION_TYPE=wayland)

results=$work/results
: >"$results"
measure() { # NAME PICTURE MONITORS
    local name=$1 line
    printf '[Bitmap]\nBitmapFileName=%s\n[Display]\nMonitors=%s\n' "$2" "$3" >"$work/saver/kelvaro.ini"
    if line=$(cd "$work/saver" && "$meter" --server-pid "$sway" --seconds "$seconds" \
        --probe "$probe" --want picture --steps -- \
        "${as_user[@]}" "${client[@]}" "$work/saver/kelvaro" 2>"$work/meter-$name.err"); then
        echo "run=$run name=$name $line" >>"$results"
    else
        echo "wayland_span_bench: run $run of $name failed: $(tail -n 3 "$work/meter-$name.err")" >&2
    fi
}

echo "wayland_span_bench: $runs runs of ${seconds} s each under sway, two 1024x768 outputs at 60 Hz, on $(nproc) cores"
for run in $(seq 1 "$runs"); do
    measure one small.bmp Primary
    measure all small.bmp All
    measure onewide wide.bmp Primary
    measure allwide wide.bmp All
done

. "$(dirname "$0")/figures.sh"
# CPU time per step: per frame times frames a second, over steps a second.
per_step() { # NAME FIGURE
    awk -v name="name=$1" -v key="$2" '
        $2 == name {
            for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
            if (v["steps_per_s"] > 0) { printf "%.3f\n", v[key] * v["fps"] / v["steps_per_s"] }
        }' "$results"
}
step_ratios() { # NAME BASE FIGURE
    paste <(per_step "$1" "$3") <(per_step "$2" "$3") | awk '$2 > 0 { printf "%.4f\n", $1 / $2 }'
}
echo
row "figure (median of $runs runs)" "All" "Primary" "ratio" "target"
for picture in "" wide; do
    label=${picture:-300x200}
    [ -n "$picture" ] && label=1400x200
    target="<= 1.1 (Primary: one output)"
    [ -n "$picture" ] && target="report"
    row "saver CPU per step, $label, us" "$(per_step "all$picture" cpu_us_per_frame | median)" \
        "$(per_step "one$picture" cpu_us_per_frame | median)" \
        "$(step_ratios "all$picture" "one$picture" cpu_us_per_frame | median)" "$target"
    row "sway CPU per step, $label, us" "$(per_step "all$picture" server_us_per_frame | median)" \
        "$(per_step "one$picture" server_us_per_frame | median)" \
        "$(step_ratios "all$picture" "one$picture" server_us_per_frame | median)" "report"
    row "steps per second, $label" "$(field "all$picture" steps_per_s | median)" \
        "$(field "one$picture" steps_per_s | median)" \
        "$(ratios "all$picture" "one$picture" steps_per_s | median)" "report"
done
if [ -n "${KELVARO_BENCH_RAW:-}" ]; then
    cat "$results"
fi
