#!/usr/bin/env bash
# Runs one test command under an X server of its own. The server picks a free display number
# itself (-displayfd), so any number of these can run side by side. -noreset keeps the server
# from resetting, and moving the pointer, when its last client leaves.
set -u
screen=${KELVARO_TEST_SCREEN:-640x480x24}
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 "$screen" -noreset -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
read -r -t 20 number <"$fifo"
rm -f "$fifo"
if [ -z "${number:-}" ]; then
    echo "with-xvfb: the X server did not start" >&2
    kill "$xvfb" 2>/dev/null
    exit 1
fi
export DISPLAY=":$number"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
exit $status
