#!/usr/bin/env bash
# Measures the saver as a native Wayland client under sway (its X11 back end with the pixman
# renderer, one 1024 x 768 output at 60 Hz, inside an Xvfb of its own) with the saver's default
# settings and a 300 x 200 picture, beside two floors that move the same framed picture the same
# way every 10 ms: the plain libwayland client (kelvaro_wayland_floor: three wl_shm buffers, only
# what changed since a buffer was shown drawn into it, one commit a frame), which is the floor
# the saver's targets are set against, and a plain Qt widget that updates the picture's part
# (kelvaro_qt_floor), which shows what Qt's own paint protocol costs:
#   - CPU time per animation frame of the program and of the compositor;
#   - the frame rate, which the timer's pace must reach up to the output's refresh;
#   - the picture's steps a second, one a paint, which must keep the timer's pace;
#   - the instructions the program runs per step of the picture (one step a committed frame),
#     counted by valgrind's callgrind over the measured window: CPU time grows when other work
#     crowds the machine (caches, the cores' clocks), a count of instructions does not. It
#     leaves out what the kernel does for the program (its system calls).
# Frames are counted by kelvaro_frame_meter on the Xvfb: each frame that sway shows lands there
# as one drawing; steps from where the picture shows, read every 100 ms. The saver and the plain
# client run at the same time, each under a sway of its own, so that whatever else the machine
# does meanwhile weighs on both alike; the Qt floor takes its turn after them. The figures are
# medians over the runs, and each ratio is the median of the runs' own ratios. sway refuses to run as root, so as root it and the programs run as nobody.
#
# Usage: bench/wayland_bench.sh BUILD_DIR [RUNS [SECONDS]]
set -euo pipefail

build=${1:?usage: wayland_bench.sh BUILD_DIR [RUNS [SECONDS]]}
runs=${2:-5}
seconds=${3:-10}
build=$(cd "$build" && pwd)
meter=$build/bench/kelvaro_frame_meter
floor=$build/bench/kelvaro_qt_floor
plain=$build/bench/kelvaro_wayland_floor
for program in "$build/kelvaro" "$meter" "$floor" "$plain"; do
    if [ ! -x "$program" ]; then
        echo "wayland_bench: $program is missing (built without the X development files?)" >&2
        exit 1
    fi
done
if ! command -v sway >/dev/null; then
    echo "wayland_bench: sway is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

bench=wayland_bench
. "$(dirname "$0")/sway_session.sh"

# The picture's colours are neither black nor white anywhere, and the desktop is white, so that
# the meter tells the picture from the black window and the desktop.
/usr/bin/convert -size 300x200 gradient:'#c04020-#2040c0' BMP3:"$work/saver/quarn4.bmp"
picture=$work/saver/quarn4.bmp
probe=251,201
# The session beside, for the plain client, first: start_sway leaves its variables to the last.
start_sway "$work/runtime-beside"
beside=$sway
beside_display=$DISPLAY
beside_client=("$(command -v env)" -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket"
    XDG_RUNTIME_DIR="$work/runtime-beside" HOME="$work/home" XDG_SESSION_TYPE=wayland)
start_sway
# What a Wayland session gives its programs; no DISPLAY, so that nothing falls back to X11.
client=("$(command -v env)" -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket"
    XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" XDG_SESSION_TYPE=wayland)

results=$work/results
: >"$results"
measure() { # NAME METER-OPTIONS... -- PROGRAM...
    local name=$1
    shift
    local line
    if line=$(cd "$work/saver" && "$meter" --server-pid "$sway" --seconds "$seconds" "$@" 2>"$work/meter-$name.err"); then
        echo "run=$run name=$name $line" >>"$results"
    else
        echo "wayland_bench: run $run of $name failed: $(tail -n 3 "$work/meter-$name.err")" >&2
    fi
}
# measure_beside NAME ...: the same under the other sway, started in the background.
measure_beside() {
    local name=$1
    shift
    (
        local line
        if line=$(cd "$work/saver" && DISPLAY=$beside_display "$meter" --server-pid "$beside" \
            --seconds "$seconds" "$@" 2>"$work/meter-$name.err"); then
            echo "run=$run name=$name $line" >>"$results"
        else
            echo "wayland_bench: run $run of $name failed: $(tail -n 3 "$work/meter-$name.err")" >&2
        fi
    ) &
}

echo "wayland_bench: $runs runs of ${seconds} s each under sway at 1024x768, 60 Hz, on $(nproc) cores"
for run in $(seq 1 "$runs"); do
    measure_beside plain --probe "$probe" --want picture --self-count --steps -- \
        "${as_user[@]}" "${beside_client[@]}" "$plain" "$picture" 10 1
    measure saver --probe "$probe" --want picture --steps -- \
        "${as_user[@]}" "${client[@]}" "$work/saver/kelvaro"
    wait "$!"
    measure floor --probe "$probe" --want picture --self-count -- \
        "${as_user[@]}" "${client[@]}" "$floor" "$picture" 10 1
done
# The same programs under callgrind: the counts vary little, and the runs are slow to start.
callgrind=()
if command -v valgrind >/dev/null && command -v callgrind_control >/dev/null; then
    callgrind=("$(command -v valgrind)" --tool=callgrind --instr-atstart=no
        --callgrind-out-file="$work/saver/callgrind.out")
fi
if [ ${#callgrind[@]} -gt 0 ]; then
    for run in $(seq 1 "$(( runs < 3 ? runs : 3 ))"); do
        measure plain-counted --probe "$probe" --want picture --steps \
            --callgrind "$work/saver/callgrind.out" -- \
            "${as_user[@]}" "${client[@]}" "${callgrind[@]}" "$plain" "$picture" 10 1
        measure saver-counted --probe "$probe" --want picture --steps \
            --callgrind "$work/saver/callgrind.out" -- \
            "${as_user[@]}" "${client[@]}" "${callgrind[@]}" "$work/saver/kelvaro"
    done
fi

. "$(dirname "$0")/figures.sh"
echo
row "figure (median of $runs runs)" "saver" "plain" "ratio" "target"
row "animation CPU per frame, us" "$(field saver cpu_us_per_frame | median)" \
    "$(field plain cpu_us_per_frame | median)" "$(ratios saver plain cpu_us_per_frame | median)" \
    "<= 1.25 (plain: a libwayland wl_shm client)"
row "  instructions per step, thousands" "$(field saver-counted instr_per_step | thousands | median)" \
    "$(field plain-counted instr_per_step | thousands | median)" \
    "$(ratios saver-counted plain-counted instr_per_step | median)" \
    "(reported: callgrind, unmoved by load)"
row "compositor CPU per frame, us" "$(field saver server_us_per_frame | median)" \
    "$(field plain server_us_per_frame | median)" \
    "$(ratios saver plain server_us_per_frame | median)" "<= 1.05"
row "frames per second" "$(field saver fps | median)" "$(field plain fps | median)" \
    "$(ratios saver plain fps | median)" "saver >= 57"
row "steps per second" "$(field saver steps_per_s | median)" \
    "$(field plain steps_per_s | median)" "$(ratios saver plain steps_per_s | median)" \
    "saver >= 99"
echo
echo "Steps the plain client committed a second (its own count): " \
    "$(field plain self_frames | awk -v s="$seconds" '{ printf "%.2f\n", $1 / s }' | median)"
echo
row "figure (median of $runs runs)" "saver" "Qt floor" "ratio" "target"
row "animation CPU per frame, us" "$(field saver cpu_us_per_frame | median)" \
    "$(field floor cpu_us_per_frame | median)" "$(ratios saver floor cpu_us_per_frame | median)" \
    "<= 1.5 (floor: Qt partial updates)"
row "compositor CPU per frame, us" "$(field saver server_us_per_frame | median)" \
    "$(field floor server_us_per_frame | median)" \
    "$(ratios saver floor server_us_per_frame | median)" "report"
row "frames per second" "$(field saver fps | median)" "$(field floor fps | median)" \
    "$(ratios saver floor fps | median)" "saver >= 57"
echo
echo "Frames shown per paint of the floor (its own count): " \
    "$(paste <(field floor frames) <(field floor self_frames) | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median)"
if [ -n "${KELVARO_BENCH_RAW:-}" ]; then
    cat "$results"
fi
