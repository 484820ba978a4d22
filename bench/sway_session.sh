# Sourced by the sway benchmarks once they have checked their programs: a work directory open to
# whoever runs the programs, with the saver copied into $work/saver, a home ($work/home) and a
# runtime directory ($work/runtime); as_user, the command prefix that runs a program as nobody
# when this runs as root (sway refuses to run as root); stop_sway, the clean-up at exit.
# start_sway then hands the directories to that user and starts an Xvfb of 1024 x 768 and sway
# on it (its X11 back end, the pixman renderer, one output at 60 Hz, a white desktop); with
# outputs=N set before, N such outputs side by side on an Xvfb N times as wide. It sets
# DISPLAY, xvfb and sway (their PIDs), socket (the Wayland socket's name) and ipc (sway's IPC
# socket's name), or exits with what went wrong, named after $bench. start_sway DIR starts
# another session beside the first, with DIR for its runtime directory; stop_sway ends them all.
work=$(mktemp -d)
chmod 755 "$work"
xvfb=""
sway=""
started=""
stop_sway() {
    for pid in $started; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
# The caller may set a clean-up of its own that ends with stop_sway.
trap stop_sway EXIT

as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=("$(command -v setpriv)" --reuid=65534 --regid=65534 --clear-groups)
fi

# The programs' files, readable (and the saver's directory writable) by whoever runs them.
mkdir -m 755 "$work/saver" "$work/home"
mkdir -m 700 "$work/runtime"
cp "$build/kelvaro" "$work/saver/"

start_sway() {
    local runtime=${1:-$work/runtime}
    mkdir -p -m 700 "$runtime"
    if [ ${#as_user[@]} -gt 0 ]; then
        chown -R 65534:65534 "$work/saver" "$work/home" "$runtime"
    fi
    local count=${outputs:-1} i
    printf 'xwayland disable\ndefault_border none\noutput * bg #ffffff solid_color\n' \
        >"$work/sway.config"
    for i in $(seq 1 "$count"); do
        echo "output X11-$i mode 1024x768@60Hz position $(((i - 1) * 1024)) 0" >>"$work/sway.config"
    done
    rm -f "$work/displayfd"
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "$((count * 1024))x768x24" -wr -nolisten tcp -noreset \
        3>"$work/displayfd" >/dev/null 2>&1 &
    xvfb=$!
    started="$started $xvfb"
    local number=""
    read -r -t 20 number <"$work/displayfd" || true
    if [ -z "$number" ]; then
        echo "$bench: the X server did not start" >&2
        exit 1
    fi
    export DISPLAY=":$number"

    env -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" HOME="$work/home" WLR_BACKENDS=x11 \
        WLR_RENDERER=pixman WLR_X11_OUTPUTS="$count" "${as_user[@]}" sway \
        --config "$work/sway.config" >"$runtime.log" 2>&1 &
    sway=$!
    started="$started $sway"
    socket=""
    ipc=""
    for _ in $(seq 1 200); do
        socket=$(cd "$runtime" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1 || true)
        ipc=$(cd "$runtime" && ls sway-ipc.*.sock 2>/dev/null | head -n1 || true)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        sleep 0.05
    done
    if [ -z "$socket" ] || [ -z "$ipc" ]; then
        echo "$bench: sway did not start:" >&2
        cat "$runtime.log" >&2
        exit 1
    fi
    sleep 0.5
    # The back end opens every output's window, unnamed, at the Xvfb's top-left corner, in the
    # order of their names: laid side by side as the session's layout has them.
    if [ "$count" -gt 1 ]; then
        i=0
        for window in $(xwininfo -root -children | awk '$1 ~ /^0x/ { print $1 }' |
            while read -r id; do echo "$((id)) $id"; done | sort -n | cut -d' ' -f2); do
            xdotool windowmove "$window" $((i * 1024)) 0
            i=$((i + 1))
        done
    fi
}
