#!/usr/bin/env bash
# Measures the saver at rest under sway (its X11 back end with the pixman renderer, one
# 1024 x 768 output, inside an Xvfb of its own), as a native Wayland client: while it is shown,
# while another workspace is shown (swaymsg workspace 2), so that sway answers none of its
# frames, and once its workspace is shown again (swaymsg workspace 1), for SECONDS each:
#   - wake-ups a second (the context switches of all the program's threads, from
#     /proc/PID/task/*/status), and while away the threads that woke;
#   - CPU time a second (utime + stime, from /proc/PID/stat);
#   - how far the picture moved while away: where it shows on the Xvfb just before the switch
#     away and just after the switch back, for which the saver is stopped (SIGSTOP) from before
#     the switch, so that the screenshot shows what sway kept of it and not the steps it takes
#     once it is seen again; and that the picture moves on once the saver is continued. The
#     saver learns that it is unseen from sway's silence: the steps it takes between the switch
#     and 50 ms after the frame that sway left unanswered are the ones nobody sees before the
#     rest, some ten at 10 ms a step; from then on it takes none, which the wake-ups and the
#     CPU time while away show.
# sway refuses to run as root, so as root it, swaymsg and the saver run as nobody.
# Usage: bench/wayland_unseen_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: wayland_unseen_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
build=$(cd "$build" && pwd)
if ! command -v sway >/dev/null || ! command -v swaymsg >/dev/null; then
    echo "wayland_unseen_bench: sway is not installed (scripts/setup.sh installs it)" >&2
    exit 1
fi

bench=wayland_unseen_bench
. "$(dirname "$0")/sway_session.sh"
saver=""
cleanup() {
    if [ -n "$saver" ]; then
        kill -CONT "$saver" 2>/dev/null || true
        kill "$saver" 2>/dev/null || true
        wait "$saver" 2>/dev/null || true
    fi
    stop_sway
}
trap cleanup EXIT

# The picture is one colour that is neither black nor white, and the desktop is white, so that
# the picture is told from the saver's black window and from the other workspace.
/usr/bin/convert -size 120x80 xc:'#00ff00' BMP3:"$work/saver/quarn4.bmp"
# Keys only, so that the pointer entering the window again when it shows does not end the saver.
printf '[Input]\nRespondToMouse=0\nRespondToKeyboard=1\n[Animation]\nAnimationStepSize=2\nTimerInterval=10\n' \
    >"$work/saver/kelvaro.ini"
start_sway
workspace() {
    env SWAYSOCK="$work/runtime/$ipc" "${as_user[@]}" swaymsg workspace "$1" >/dev/null
}

# What a Wayland session gives its programs; no DISPLAY, so that nothing falls back to X11.
(cd "$work/saver" && exec "${as_user[@]}" env -u DISPLAY -u QT_QPA_PLATFORM \
    WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" \
    XDG_SESSION_TYPE=wayland ./kelvaro) >"$work/saver.log" 2>&1 &
saver=$!
sleep 2
alive() {
    kill -0 "$saver" 2>/dev/null || {
        echo "wayland_unseen_bench: the saver ended $1:" >&2
        tail -n 5 "$work/saver.log" >&2
        exit 1
    }
}
alive "at its start"

# Each thread's context switches, as "TID NAME COUNT" lines.
threads() {
    local task
    for task in /proc/"$saver"/task/*; do
        awk -v tid="${task##*/}" -v name="$(tr ' ' _ <"$task/comm" 2>/dev/null)" \
            '/ctxt_switches/ { n += $2 } END { if (NR) print tid, name, n }' \
            "$task/status" 2>/dev/null || true
    done
}
ticks() { awk '{ print $14 + $15 }' "/proc/$saver/stat"; }
# The picture's top-left corner in a screenshot, and on the Xvfb now, as "X Y".
locate() { /usr/bin/convert "$1" -fill black +opaque '#00ff00' -trim -format '%X %Y' info: | tr -d '+'; }
picture() {
    /usr/bin/xwd -root -silent >"$work/shot.xwd"
    locate "$work/shot.xwd"
}
# Wake-ups and CPU milliseconds a second over the measured time; the wake-ups a second of each
# thread that woke go to $work/by-thread.
measure() {
    local t0 t1
    threads >"$work/threads0"
    t0=$(ticks)
    sleep "$seconds"
    threads >"$work/threads1"
    t1=$(ticks)
    awk -v s="$seconds" 'NR == FNR { before[$1] = $3; next }
        { n = $3 - before[$1]; if (n > 0) printf "%s=%.1f ", $2, n / s }' \
        "$work/threads0" "$work/threads1" | sed 's/ $//' >"$work/by-thread"
    local wakes
    wakes=$(awk -v s="$seconds" 'NR == FNR { before[$1] = $3; next }
        { n += $3 - before[$1] } END { printf "%.1f\n", n / s }' "$work/threads0" "$work/threads1")
    echo "$wakes $(((t1 - t0) * 1000 / $(getconf CLK_TCK) / seconds))"
}
distance() { # "X Y" "X Y": how far apart, in pixels along both axes, or ? when either is unknown
    local ax ay bx by
    read -r ax ay <<<"$1"
    read -r bx by <<<"$2"
    if [[ "$ax$ay$bx$by" =~ ^[0-9]+$ ]]; then
        echo $(((ax > bx ? ax - bx : bx - ax) + (ay > by ? ay - by : by - ay)))
    else
        echo "?"
    fi
}

read -r shown_wakes shown_cpu <<<"$(measure)"
# The screen just before the switch, read after it, so that the saver takes no steps between
# the two but those it takes in its own time.
/usr/bin/xwd -root -silent >"$work/before.xwd"
workspace 2
before=$(locate "$work/before.xwd" 2>/dev/null || echo "? ?")
sleep 0.5
read -r away_wakes away_cpu <<<"$(measure)"
away_threads=$(cat "$work/by-thread")
alive "while another workspace was shown"
kill -STOP "$saver"
workspace 1
sleep 0.3
after=$(picture 2>/dev/null || echo "? ?")
kill -CONT "$saver"
sleep 0.5
first=$(picture 2>/dev/null || echo "? ?")
sleep 0.3
second=$(picture 2>/dev/null || echo "? ?")
read -r back_wakes back_cpu <<<"$(measure)"
alive "after its workspace was shown again"
moved=$(distance "$before" "$after")
# Each step moves the picture 2 pixels along both axes, also where it turns at an edge.
steps="?"
if [ "$moved" != "?" ]; then
    steps=$((moved / 4))
fi
resumed=no
step=$(distance "$first" "$second")
if [ "$step" != "?" ] && [ "$step" -gt 0 ]; then
    resumed=yes
fi

echo "wayland_unseen_bench: the saver under sway, ${seconds} s each shown, on another" \
    "workspace and back"
printf '%-44s %10s %10s %10s   %s\n' "figure" "shown" "away" "back" "target"
printf '%-44s %10s %10s %10s   %s\n' "wake-ups a second" "$shown_wakes" "$away_wakes" \
    "$back_wakes" "<= 1 away"
printf '%-44s %10s %10s %10s   %s\n' "CPU ms a second" "$shown_cpu" "$away_cpu" "$back_cpu" \
    "0 away"
printf '%-44s %10s %10s %10s   %s\n' "picture moved while away, pixels" "-" "$moved" "-" "report"
printf '%-44s %10s %10s %10s   %s\n' "steps while away (2 px along each axis)" "-" "$steps" "-" \
    "<= 12 (before the silence tells)"
printf '%-44s %10s %10s %10s   %s\n' "picture moves on when back" "-" "-" "$resumed" "yes"
echo "threads that woke while away, wake-ups a second: ${away_threads:-none}"
echo "picture at (x y): before ${before}, back ${after}, then ${first} and ${second}"
