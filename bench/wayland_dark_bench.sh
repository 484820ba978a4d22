#!/usr/bin/env bash
# Measures the saver at rest under sway with two outputs (its X11 back end with the pixman
# renderer, two 1024 x 768 outputs side by side inside an Xvfb of its own), as a native Wayland
# client, for SECONDS each: while it is shown (the form on one output, its black cover on the
# other), while swaylock shows over both, once swaylock has gone, after every output is powered
# off (swaymsg "output * dpms off", which is what swayidle's usual power-off does) and once they
# are on again. sway 1.7's X11 back end cannot power an output off: the outputs go on showing the
# picture, and sway's outputs say so ("dpms" stays true), so the saver goes on there as shown;
# where the outputs do go off, it rests.
#   - wake-ups a second (the context switches of all the program's threads, from
#     /proc/PID/task/*/status), and the threads that woke at rest;
#   - CPU time a second (utime + stime, from /proc/PID/stat);
#   - whether the picture moves on after each rest.
# sway refuses to run as root, so as root it, swaymsg, swaylock and the saver run as nobody.
# Usage: bench/wayland_dark_bench.sh BUILD_DIR [SECONDS]   (BENCH_OUTPUTS=1: one output instead)
set -euo pipefail

build=${1:?usage: wayland_dark_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
build=$(cd "$build" && pwd)
for program in sway swaymsg swaylock xdotool; do
    if ! command -v "$program" >/dev/null; then
        echo "wayland_dark_bench: $program is not installed (scripts/setup.sh installs it)" >&2
        exit 1
    fi
done

bench=wayland_dark_bench
outputs=${BENCH_OUTPUTS:-2}
. "$(dirname "$0")/sway_session.sh"
saver=""
locker=""
cleanup() {
    for pid in $locker $saver; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_sway
}
trap cleanup EXIT

/usr/bin/convert -size 120x80 xc:'#00ff00' BMP3:"$work/saver/quarn4.bmp"
# Keys only, so that the pointer entering the window again when it shows does not end the saver.
printf '[Input]\nRespondToMouse=0\nRespondToKeyboard=1\n[Animation]\nAnimationStepSize=2\nTimerInterval=10\n' \
    >"$work/saver/kelvaro.ini"
start_sway
session=(env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY="$socket" XDG_RUNTIME_DIR="$work/runtime"
    HOME="$work/home" XDG_SESSION_TYPE=wayland SWAYSOCK="$work/runtime/$ipc")
swaymsg_() { "${as_user[@]}" "${session[@]}" swaymsg "$@" >/dev/null; }

(cd "$work/saver" && exec "${as_user[@]}" "${session[@]}" ./kelvaro) >"$work/saver.log" 2>&1 &
saver=$!
sleep 2
alive() {
    kill -0 "$saver" 2>/dev/null || {
        echo "wayland_dark_bench: the saver ended $1:" >&2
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
# The picture's top-left corner on the Xvfb now, as "X Y".
picture() {
    /usr/bin/xwd -root -silent >"$work/shot.xwd"
    /usr/bin/convert "$work/shot.xwd" -fill black +opaque '#00ff00' -trim -format '%X %Y' info: |
        tr -d '+'
}
# Whether the picture moves over a third of a second.
moves() {
    local one two
    one=$(picture 2>/dev/null || echo "?")
    sleep 0.3
    two=$(picture 2>/dev/null || echo "?")
    if [ "$one" != "?" ] && [ "$two" != "?" ] && [ "$one" != "$two" ]; then echo yes; else echo no; fi
}

read -r shown_wakes shown_cpu <<<"$(measure)"

"${as_user[@]}" "${session[@]}" swaylock -c 000080 >"$work/swaylock.log" 2>&1 &
locker=$!
# swaylock's start and the saver's last frames before sway's silence tells it.
sleep 2
read -r locked_wakes locked_cpu <<<"$(measure)"
locked_threads=$(cat "$work/by-thread")
alive "under swaylock"
# swaylock 1.7 on sway 1.7 locks through the input inhibitor: its end is the lock's end.
kill "$locker"
wait "$locker" 2>/dev/null || true
locker=""
sleep 0.5
unlocked_moves=$(moves)
read -r unlocked_wakes unlocked_cpu <<<"$(measure)"

swaymsg_ output '*' dpms off
sleep 3
# Whether sway could carry it out: "off" when every output is off, else "on".
powered=$("${as_user[@]}" "${session[@]}" swaymsg -t get_outputs --raw |
    grep -q '"dpms": *true' && echo on || echo off)
read -r dark_wakes dark_cpu <<<"$(measure)"
dark_threads=$(cat "$work/by-thread")
alive "while the outputs were off"
swaymsg_ output '*' dpms on
sleep 0.5
on_moves=$(moves)
read -r on_wakes on_cpu <<<"$(measure)"
alive "once the outputs were on again"

echo "wayland_dark_bench: the saver under sway on two outputs, ${seconds} s each shown, under" \
    "swaylock, unlocked, after dpms off (the outputs then were $powered), on again"
printf '%-26s %8s %8s %8s %8s %8s   %s\n' "figure" "shown" "locked" "unlocked" "dark" "on" \
    "target"
printf '%-26s %8s %8s %8s %8s %8s   %s\n' "wake-ups a second" "$shown_wakes" "$locked_wakes" \
    "$unlocked_wakes" "$dark_wakes" "$on_wakes" "<= 1 locked, and dark if off"
printf '%-26s %8s %8s %8s %8s %8s   %s\n' "CPU ms a second" "$shown_cpu" "$locked_cpu" \
    "$unlocked_cpu" "$dark_cpu" "$on_cpu" "0 locked, and dark if off"
printf '%-26s %8s %8s %8s %8s %8s   %s\n' "picture moves on" "-" "-" "$unlocked_moves" "-" \
    "$on_moves" "yes"
echo "threads that woke under swaylock, wake-ups a second: ${locked_threads:-none}"
echo "threads that woke after dpms off, wake-ups a second: ${dark_threads:-none}"
