#!/usr/bin/env bash
# Measures kelvaro-idle while it waits and when it starts the saver, on an Xvfb of its own with a
# private session bus (it serves the inhibitions there, as on a desktop without one):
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
idle=$build/kelvaro-idle
floor=$build/bench/kelvaro_bare_sdbus
for program in "$idle" "$floor"; do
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
chmod 700 "$work"

exec 3<> <(:)
Xvfb -displayfd 3 -noreset -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 15 number <&3
export DISPLAY=":$number" XDG_RUNTIME_DIR="$work"
dbus-daemon --session --nofork --nosyslog --address="unix:path=$work/session_bus" \
    >/dev/null 2>&1 &
pids+=($!)
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session_bus"
for _ in $(seq 100); do [ -S "$work/session_bus" ] && break; sleep 0.05; done

# switches PID: the voluntary context switches of all the process's threads.
switches() {
    cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { sum += $2 } END { print sum }'
}
now() { date +%s%N; }

echo "== kelvaro-idle while waiting (${seconds} s measured, idle time 300 s)"
"$idle" --after 300 --saver /bin/true 2>"$work/wait.err" &
waiter=$!
pids+=("$waiter")
sleep 3
before=$(switches "$waiter")
sleep "$seconds"
after=$(switches "$waiter")
wakes=$(awk -v d=$((after - before)) -v s="$seconds" 'BEGIN { printf "%.1f", d * 60 / s }')
# memory PID KEY FILE: a figure of the process in MB.
memory() { awk -v key="$2" '$1 == key { printf "%.1f", $2 / 1024 }' /proc/"$1"/"$3"; }
"$floor" &
bare=$!
pids+=("$bare")
sleep 2
printf "%-34s %10s %10s   %s\n" "" "idle" "floor" ""
printf "%-34s %10s %10s   %s\n" "wake-ups per minute" "$wakes" "" "target: at most 1"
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
echo "== kelvaro-idle's start of the saver after the idle time (1 s), ${rounds} rounds"
cat >"$work/saver.sh" <<SAVER
#!/bin/sh
date +%s%N >"$work/started"
SAVER
chmod +x "$work/saver.sh"
"$idle" --after 1 --saver "$work/saver.sh" 2>"$work/start.err" &
starter=$!
pids+=("$starter")
sleep 1
latencies=()
for round in $(seq "$rounds"); do
    rm -f "$work/started"
    xdotool mousemove_relative -- 1 1
    input=$(now)
    for _ in $(seq 300); do [ -s "$work/started" ] && break; sleep 0.01; done
    if [ ! -s "$work/started" ]; then
        echo "idle_bench: round $round: no start" >&2
        cat "$work/start.err" >&2
        exit 1
    fi
    latencies+=("$(awk -v s="$(cat "$work/started")" -v i="$input" \
        'BEGIN { printf "%.3f", (s - i) / 1e9 - 1 }')")
done
median=$(printf "%s\n" "${latencies[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
worst=$(printf "%s\n" "${latencies[@]}" | sort -g | tail -1)
printf "%-34s %10s   %s\n" "start latency, median (s)" "$median" "target: within 0.5"
printf "%-34s %10s   %s\n" "start latency, worst (s)" "$worst" "target: within 0.5"
