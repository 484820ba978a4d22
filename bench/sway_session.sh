# Sourced by the sway benchmarks: starts an Xvfb of 1024 x 768 and sway on it (its X11 back end,
# the pixman renderer, one output at 60 Hz, a white desktop), its runtime directory and home
# under $work, as "${as_user[@]}". Sets DISPLAY, xvfb and sway (their PIDs, for the caller's
# clean-up), socket (the Wayland socket's name) and ipc (sway's IPC socket's name), or exits
# with what went wrong, named after $bench.
start_sway() {
    cat >"$work/sway.config" <<'CONFIG'
xwayland disable
default_border none
output * bg #ffffff solid_color
output X11-1 mode 1024x768@60Hz
CONFIG
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -wr -nolisten tcp -noreset 3>"$work/displayfd" \
        >/dev/null 2>&1 &
    xvfb=$!
    local number=""
    read -r -t 20 number <"$work/displayfd" || true
    if [ -z "$number" ]; then
        echo "$bench: the X server did not start" >&2
        exit 1
    fi
    export DISPLAY=":$number"

    env -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" WLR_BACKENDS=x11 \
        WLR_RENDERER=pixman "${as_user[@]}" sway --config "$work/sway.config" \
        >"$work/sway.log" 2>&1 &
    sway=$!
    socket=""
    ipc=""
    for _ in $(seq 1 200); do
        socket=$(cd "$work/runtime" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n1 || true)
        ipc=$(cd "$work/runtime" && ls sway-ipc.*.sock 2>/dev/null | head -n1 || true)
        [ -n "$socket" ] && [ -n "$ipc" ] && break
        sleep 0.05
    done
    if [ -z "$socket" ] || [ -z "$ipc" ]; then
        echo "$bench: sway did not start:" >&2
        cat "$work/sway.log" >&2
        exit 1
    fi
    sleep 0.5
}
