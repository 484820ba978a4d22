#!/usr/bin/env bash
# Measures the saver at rest under X11: while it is shown, and while the X server's own screen
# saver has blanked the screen (xset s activate), for SECONDS each, on an Xvfb of its own:
#   - wake-ups a second (the program's context switches, from /proc/PID/status);
#   - CPU time a second (utime + stime, from /proc/PID/stat);
#   - how far the picture moved while the screen was blank (found in screenshots of the
#     windows under the blanking, at its start and at its end): no frames, no steps; and that it
#     moves on once xset s reset has ended the blanking without input.
# Usage: bench/unseen_bench.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=${1:?usage: unseen_bench.sh BUILD_DIR [SECONDS]}
seconds=${2:-10}
build=$(cd "$build" && pwd)

work=$(mktemp -d)
xvfb=""
saver=""
cleanup() {
    for pid in $saver $xvfb; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/saver"
cp "$build/kelvaro" "$work/saver/"
/usr/bin/convert -size 120x80 xc:'#00ff00' BMP3:"$work/saver/quarn4.bmp"
# Keys only, so that nothing the benchmark does with the pointer ends the saver.
printf '[Input]\nRespondToMouse=0\nRespondToKeyboard=1\n[Animation]\nAnimationStepSize=2\nTimerInterval=10\n' \
    >"$work/saver/kelvaro.ini"

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$work/displayfd" || true
if [ -z "${number:-}" ]; then
    echo "unseen_bench: the X server did not start" >&2
    exit 1
fi
export DISPLAY=":$number"

"$work/saver/kelvaro" &
saver=$!
sleep 2

switches() { awk '/ctxt_switches/ { n += $2 } END { print n }' "/proc/$saver/status"; }
ticks() { awk '{ print $14 + $15 }' "/proc/$saver/stat"; }
# The picture's top-left corner on the screen, as "X Y".
picture() {
    /usr/bin/import -window root "$work/shot.png"
    /usr/bin/convert "$work/shot.png" -fill black +opaque '#00ff00' -trim \
        -format '%X %Y' info: | tr -d '+'
}
# Wake-ups and CPU milliseconds a second over the measured time.
measure() {
    local s0 t0 s1 t1
    s0=$(switches)
    t0=$(ticks)
    sleep "$seconds"
    s1=$(switches)
    t1=$(ticks)
    local hz
    hz=$(getconf CLK_TCK)
    echo "$(((s1 - s0) / seconds)) $(((t1 - t0) * 1000 / hz / seconds))"
}

read -r shown_wakes shown_cpu <<<"$(measure)"
xset s activate
sleep 0.5
before=$(picture 2>/dev/null || echo "? ?")
read -r blank_wakes blank_cpu <<<"$(measure)"
after=$(picture 2>/dev/null || echo "? ?")
xset s reset
sleep 0.5
again=$(picture 2>/dev/null || echo "? ?")
read -r bx by <<<"$before"
read -r ax ay <<<"$after"
moved="?"
if [[ "$bx$by$ax$ay" =~ ^[0-9]+$ ]]; then
    moved=$(((ax > bx ? ax - bx : bx - ax) + (ay > by ? ay - by : by - ay)))
fi
resumed=no
if [ "$again" != "$after" ]; then
    resumed=yes
fi
kill -0 "$saver" 2>/dev/null || {
    echo "unseen_bench: the saver ended while the screen was blank" >&2
    exit 1
}

echo "unseen_bench: the saver on Xvfb, ${seconds} s shown and ${seconds} s blanked by the X server"
printf '%-44s %10s %10s   %s\n' "figure" "shown" "blanked" "target"
printf '%-44s %10s %10s   %s\n' "wake-ups a second" "$shown_wakes" "$blank_wakes" "<= 1 blanked"
printf '%-44s %10s %10s   %s\n' "CPU ms a second" "$shown_cpu" "$blank_cpu" "0 blanked"
printf '%-44s %10s %10s   %s\n' "picture moved while blanked, pixels" "-" "$moved" "0"
printf '%-44s %10s %10s   %s\n' "picture moves on after the blanking" "-" "$resumed" "yes"
