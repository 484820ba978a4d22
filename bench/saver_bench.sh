#!/usr/bin/env bash
# Measures the running saver beside its floors, on an X server of its own at 1920 x 1080 with the
# saver's default settings (interval 10 ms, step 1, 100 per cent) and a 300 x 200 picture:
#   - CPU time per animation frame of the saver and of the X server, beside the plain-Xlib floor
#     (kelvaro_xshm_floor) drawing the same framed picture the same way; the saver on its X11
#     presenter and once more on the plain Qt one (KELVARO_PRESENTER=qt); and the saver hosted
#     in a locker's full-screen window (kelvaro_host_window) beside the full-screen saver; and
#     the saver beside the same floor with its frames due from a precise timer in Qt's event
#     loop (kelvaro_qt_timer_floor), what a turn of Qt's loop per tick adds to them;
#   - time from start to the first painted frame and peak resident memory, beside a bare Qt
#     Widgets program showing one black full-screen window (kelvaro_bare_qt);
#   - how much the saver's resident memory grows over the second half of a run of 30 s: a saver
#     runs for hours, and anything kept of every frame adds up;
#   - the instructions the saver and the floor run per step of the picture (one step a frame),
#     counted by valgrind's callgrind over the measured window: CPU time grows when other work
#     crowds the machine, a count of instructions does not. It leaves out what the kernel does
#     for the program (its system calls).
# The saver and the floor it is held against run at the same time, each on an X server of its
# own, so that whatever else the machine does meanwhile weighs on both alike; the other programs
# take turns within each run. The figures are medians over the runs, and each ratio is the
# median of the runs' own ratios.
#
# Usage: bench/saver_bench.sh BUILD_DIR [RUNS [SECONDS]]
set -euo pipefail

build=${1:?usage: saver_bench.sh BUILD_DIR [RUNS [SECONDS]]}
runs=${2:-5}
seconds=${3:-8}
build=$(cd "$build" && pwd)
meter=$build/bench/kelvaro_frame_meter
floor=$build/bench/kelvaro_xshm_floor
qt_floor=$build/bench/kelvaro_qt_timer_floor
bare=$build/bench/kelvaro_bare_qt
host=$build/bench/kelvaro_host_window
for program in "$build/kelvaro" "$meter" "$floor" "$qt_floor" "$bare" "$host"; do
    if [ ! -x "$program" ]; then
        echo "saver_bench: $program is missing (built without the X development files?)" >&2
        exit 1
    fi
done

work=$(mktemp -d)
xvfb=""
beside=""
cleanup() {
    for pid in $xvfb $beside; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# The saver in a directory of its own, with no settings file, so that it runs on its defaults,
# and the default picture beside it. Its colours are neither black nor white anywhere, so that
# the meter can tell the picture from the black window and the white root.
mkdir "$work/saver"
cp "$build/kelvaro" "$work/saver/"
/usr/bin/convert -size 300x200 gradient:'#c04020-#2040c0' BMP3:"$work/saver/quarn4.bmp"
picture=$work/saver/quarn4.bmp
# The framed picture is 305 x 205 (a frame of 2 on the left and top, 3 on the right and bottom)
# and starts at 0 to 199 on each axis; this pixel lies inside the picture proper wherever it
# starts.
probe=251,201
picture_kb=$(( 305 * 205 * 4 / 1024 ))

# Servers of their own: -displayfd picks a free display, -wr makes the root white. start_x
# sets server (its PID) and number (its display's).
start_x() {
    rm -f "$work/displayfd"
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -wr -nolisten tcp -noreset 3>"$work/displayfd" \
        >/dev/null 2>&1 &
    server=$!
    number=""
    read -r -t 20 number <"$work/displayfd" || true
    if [ -z "$number" ]; then
        echo "saver_bench: the X server did not start" >&2
        exit 1
    fi
}
start_x
xvfb=$server
export DISPLAY=":$number"
# The one the floor runs on beside the saver.
start_x
beside=$server
beside_display=":$number"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

results=$work/results
: >"$results"
measure() { # NAME METER-OPTIONS... -- PROGRAM...
    local name=$1
    shift
    local line
    if line=$(cd "$work/saver" && "$meter" --server-pid "$xvfb" --seconds "$seconds" "$@" 2>/dev/null); then
        echo "run=$run name=$name $line" >>"$results"
    else
        echo "saver_bench: run $run of $name failed" >&2
    fi
}
# measure_beside NAME ...: the same on the other server, started in the background.
measure_beside() {
    local name=$1
    shift
    (
        local line
        if line=$(cd "$work/saver" && DISPLAY=$beside_display "$meter" --server-pid "$beside" \
            --seconds "$seconds" "$@" 2>/dev/null); then
            echo "run=$run name=$name $line" >>"$results"
        else
            echo "saver_bench: run $run of $name failed" >&2
        fi
    ) &
}

echo "saver_bench: $runs runs of ${seconds} s each at 1920x1080 on $(nproc) cores"
for run in $(seq 1 "$runs"); do
    measure_beside floor --probe "$probe" --want picture --self-count -- "$floor" "$picture" 10 1
    measure saver --probe "$probe" --want picture -- "$work/saver/kelvaro"
    wait "$!"
    measure qt-floor --probe "$probe" --want picture --self-count -- "$qt_floor" "$picture" 10 1
    measure saver-qt --probe "$probe" --want picture -- /usr/bin/env KELVARO_PRESENTER=qt "$work/saver/kelvaro"
    measure hosted --probe "$probe" --want picture -- "$host" "$work/saver/kelvaro"
    "$host" --clean
    measure bare --probe 960,540 --want black --seconds 1 -- "$bare"
done
# One longer run for the growth of memory: whatever the program keeps of every frame shows
# over its second half, past what the heap had free from the start.
run=1
measure saver-long --probe "$probe" --want picture --seconds 30 -- "$work/saver/kelvaro"
# The same two under callgrind: the counts vary little, and the runs are slow to start.
if command -v valgrind >/dev/null && command -v callgrind_control >/dev/null; then
    counted=$work/saver/callgrind.out
    callgrind=("$(command -v valgrind)" --tool=callgrind --instr-atstart=no
        --callgrind-out-file="$counted")
    for run in $(seq 1 "$(( runs < 3 ? runs : 3 ))"); do
        measure floor-counted --probe "$probe" --want picture --steps --callgrind "$counted" -- \
            "${callgrind[@]}" "$floor" "$picture" 10 1
        measure saver-counted --probe "$probe" --want picture --steps --callgrind "$counted" -- \
            "${callgrind[@]}" "$work/saver/kelvaro"
    done
fi

. "$(dirname "$0")/figures.sh"
echo
row "figure (median of $runs runs)" "saver" "floor" "ratio" "target"
row "animation CPU per frame, us" "$(field saver cpu_us_per_frame | median)" \
    "$(field floor cpu_us_per_frame | median)" "$(ratios saver floor cpu_us_per_frame | median)" \
    "<= 1.1 (floor: Xlib + MIT-SHM)"
row "  instructions per step, thousands" "$(field saver-counted instr_per_step | thousands | median)" \
    "$(field floor-counted instr_per_step | thousands | median)" \
    "$(ratios saver-counted floor-counted instr_per_step | median)" \
    "(reported: callgrind, unmoved by load)"
row "  on the plain Qt presenter" "$(field saver-qt cpu_us_per_frame | median)" \
    "$(field floor cpu_us_per_frame | median)" "$(ratios saver-qt floor cpu_us_per_frame | median)" \
    "(reported)"
row "  beside the Qt timer's floor" "$(field saver cpu_us_per_frame | median)" \
    "$(field qt-floor cpu_us_per_frame | median)" \
    "$(ratios saver qt-floor cpu_us_per_frame | median)" "(reported: floor's frames on Qt's loop)"
row "  the Qt timer's floor itself" "$(field qt-floor cpu_us_per_frame | median)" \
    "$(field floor cpu_us_per_frame | median)" "$(ratios qt-floor floor cpu_us_per_frame | median)" \
    "(reported: what Qt's loop adds)"
row "X server CPU per frame, us" "$(field saver server_us_per_frame | median)" \
    "$(field floor server_us_per_frame | median)" \
    "$(ratios saver floor server_us_per_frame | median)" "<= 1 (floor: Xlib + MIT-SHM)"
row "  on the plain Qt presenter" "$(field saver-qt server_us_per_frame | median)" \
    "$(field floor server_us_per_frame | median)" \
    "$(ratios saver-qt floor server_us_per_frame | median)" "(reported)"
row "frames per second" "$(field saver fps | median)" "$(field floor fps | median)" \
    "$(ratios saver floor fps | median)" "= 1 (same schedule)"
row "start to first frame, ms" "$(field saver start_ms | median)" \
    "$(field bare start_ms | median)" "$(ratios saver bare start_ms | median)" \
    "<= 1.25 (floor: bare Qt)"
row "peak RSS less the picture, kB" "$(field saver peak_kb | median)-$picture_kb" \
    "$(field bare peak_kb | median)" "$(ratios saver bare peak_kb "$picture_kb" | median)" \
    "<= 1.2 (floor: bare Qt)"
# The growth is measured over the second half of the run, half its frames.
growth() { paste <(field "$1" rss_growth_kb) <(field "$1" frames) | awk '$2 > 0 { printf "%.1f\n", $1 * 20000 / $2 }' | median; }
row "RSS growth per 10,000 frames, kB" "$(growth saver-long)" "-" \
    "" "0 (nothing kept of a frame)"
row "hosted animation CPU per frame, us" "$(field hosted cpu_us_per_frame | median)" \
    "$(field saver cpu_us_per_frame | median)" \
    "$(ratios hosted saver cpu_us_per_frame | median)" "<= 1 (floor: the full-screen saver)"
row "hosted X server CPU per frame, us" "$(field hosted server_us_per_frame | median)" \
    "$(field saver server_us_per_frame | median)" \
    "$(ratios hosted saver server_us_per_frame | median)" "(beside the full-screen saver)"
echo
echo "For reference, the Xlib floor itself: start $(field floor start_ms | median) ms, peak RSS" \
    "$(field floor peak_kb | median) kB; damage reports per frame counted by the floor itself:" \
    "$(paste <(field floor frames) <(field floor self_frames) | awk '$2 > 0 { printf "%.3f\n", $1 / $2 }' | median)"
if [ -n "${KELVARO_BENCH_RAW:-}" ]; then
    cat "$results"
fi
