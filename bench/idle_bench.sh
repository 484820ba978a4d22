#!/usr/bin/env bash
# Measures kelvaro-idle while it waits and when it starts the saver, each with a private session
# bus (it serves the inhibitions there, as on a desktop without one), on two grounds: an Xvfb of
# its own (the X server's idle counter), and, as root, sway inside that Xvfb (the compositor's
# idle protocol; sway and the program then run as the user nobody, which sway needs):
#   - wake-ups per minute while it waits with nothing happening: the voluntary context switches
#     of all its threads over the measured time, scaled to a minute;
#   - its resident memory then (VmRSS; also its proportional share Pss, which splits the pages
#     of the libraries it shares with other processes, and the anonymous part of it), beside
#     the floor of a bare program on the session bus through sd-bus (kelvaro_bare_sdbus);
#   - the start latency: from the last input (XTest through xdotool) to the saver's start, less
#     the idle time, over several rounds; the saver is a script that notes the time it starts.
#
# Usage: bench/idle_bench.sh BUILD_DIR [SECONDS [ROUNDS]]   (seconds of waiting measured)
set -euo pipefail

build=${1:?usage: idle_bench.sh BUILD_DIR [SECONDS [ROUNDS]]}
seconds=${2:-60}
rounds=${3:-5}
build=$(cd "$build" && pwd)
for program in "$build/kelvaro-idle" "$build/bench/kelvaro_bare_sdbus"; do
    if [ ! -x "$program" ]; then
        echo "idle_bench: $program is missing" >&2
        exit 1
    fi
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
# Open to the user nobody, whose runtime directory lies inside; the programs are copied here so
# that nobody can run them wherever the build lies.
chmod 755 "$work"
cp "$build/kelvaro-idle" "$build/bench/kelvaro_bare_sdbus" "$work/"
idle=$work/kelvaro-idle
floor=$work/kelvaro_bare_sdbus

exec 3<> <(:)
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
pids+=($!)
read -r -t 15 number <&3
export DISPLAY=":$number"

# switches PID: the voluntary context switches of all the process's threads.
switches() {
    cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { sum += $2 } END { print sum }'
}
# memory PID KEY FILE: a figure of the process in MB.
memory() { awk -v key="$2" '$1 == key { printf "%.1f", $2 / 1024 }' /proc/"$1"/"$3"; }
now() { date +%s%N; }

# The ground's name and runtime directory; run_on_ground runs a program there, in the place of
# the shell that runs it, so that a program started with "run_on_ground ... &" is the process $!
# names.
ground=""
runtime=""
run_on_ground() { exec "$@"; }

# A session bus in the ground's runtime directory, owned by whoever the ground's programs run as.
start_bus() {
    run_on_ground dbus-daemon --session --nofork --nosyslog --address="unix:path=$runtime/bus" \
        >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$runtime/bus" ] && break; sleep 0.05; done
}

measure() {
    echo "== $ground: kelvaro-idle while waiting (${seconds} s measured, idle time 300 s)"
    run_on_ground "$idle" --after 300 --saver /bin/true 2>"$runtime/wait.err" &
    local waiter=$!
    pids+=("$waiter")
    sleep 3
    local before after wakes
    before=$(switches "$waiter")
    sleep "$seconds"
    after=$(switches "$waiter")
    wakes=$(awk -v d=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.1f", d * 60 / s }')
    run_on_ground "$floor" &
    local bare=$!
    pids+=("$bare")
    sleep 2
    printf "%-34s %10s %10s   %s\n" "" "idle" "floor" ""
    printf "%-34s %10s %10s   %s\n" "wake-ups per minute" "$wakes" "" "target: at most 1"
    local figure key file label target
    for figure in "VmRSS:|status|resident memory (VmRSS, MB)" \
        "RssAnon:|status|  of it anonymous (MB)" "Pss:|smaps_rollup|  proportional share (Pss, MB)"; do
        IFS='|' read -r key file label <<<"$figure"
        target=""
        [ "$key" = VmRSS: ] && target="target: under 10"
        printf "%-34s %10s %10s   %s\n" "$label" "$(memory "$waiter" "$key" "$file")" \
            "$(memory "$bare" "$key" "$file")" "$target"
    done
    kill "$waiter" "$bare"
    wait "$waiter" "$bare" 2>/dev/null || true

    echo
    echo "== $ground: kelvaro-idle's start of the saver after the idle time (1 s), ${rounds} rounds"
    cat >"$runtime/saver.sh" <<SAVER
#!/bin/sh
date +%s%N >"$runtime/started"
SAVER
    chmod 755 "$runtime/saver.sh"
    run_on_ground "$idle" --after 1 --saver "$runtime/saver.sh" 2>"$runtime/start.err" &
    local starter=$!
    pids+=("$starter")
    sleep 1
    local latencies=() round input median worst
    for round in $(seq "$rounds"); do
        rm -f "$runtime/started"
        xdotool mousemove_relative -- 1 1
        input=$(now)
        for _ in $(seq 300); do [ -s "$runtime/started" ] && break; sleep 0.01; done
        if [ ! -s "$runtime/started" ]; then
            echo "idle_bench: $ground: round $round: no start" >&2
            cat "$runtime/start.err" >&2
            exit 1
        fi
        latencies+=("$(awk -v s="$(cat "$runtime/started")" -v i="$input" \
            'BEGIN { printf "%.3f", (s - i) / 1e9 - 1 }')")
    done
    kill "$starter"
    wait "$starter" 2>/dev/null || true
    median=$(printf "%s\n" "${latencies[@]}" | sort -g |
        awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    worst=$(printf "%s\n" "${latencies[@]}" | sort -g | tail -1)
    printf "%-34s %10s   %s\n" "start latency, median (s)" "$median" "target: within 0.5"
    printf "%-34s %10s   %s\n" "start latency, worst (s)" "$worst" "target: within 0.5"
}

ground="X11 (Xvfb)"
runtime=$work/x11
mkdir -m 700 "$runtime"
start_bus
export DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" XDG_RUNTIME_DIR="$runtime"
measure

echo
if [ "$(id -u)" -ne 0 ] || ! command -v sway >/dev/null; then
    echo "== sway: SKIPPED: it needs root (sway runs as the user nobody) and sway installed"
    exit 0
fi
ground="sway"
runtime=$work/sway
mkdir -m 700 "$runtime"
chown 65534:65534 "$runtime"
# Without DISPLAY, so that kelvaro-idle cannot fall back to the X server's counter; sway's X11
# back end takes the Xvfb's pointer, which xdotool moves.
run_on_ground() {
    exec setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin \
        XDG_RUNTIME_DIR="$runtime" HOME="$runtime" ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY} \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$runtime/bus" "$@"
}
: >"$work/sway.config"
run_on_ground env DISPLAY="$DISPLAY" WLR_BACKENDS=x11 WLR_RENDERER=pixman \
    sway --config "$work/sway.config" >"$work/sway.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do
    WAYLAND_DISPLAY=$(ls "$runtime" | grep -m1 '^wayland-[0-9]*$' || true)
    [ -n "$WAYLAND_DISPLAY" ] && break
    sleep 0.05
done
if [ -z "$WAYLAND_DISPLAY" ]; then
    echo "idle_bench: sway did not come up" >&2
    cat "$work/sway.log" >&2
    exit 1
fi
start_bus
# The pointer over sway's output window, so that its moves are the session's input.
xdotool mousemove 512 384
measure
