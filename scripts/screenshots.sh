#!/usr/bin/env bash
# Makes the screenshots of the user guide in docs/ from the built program, on an X server of its
# own (Xvfb, with openbox when it is installed), so that they show what the program does today.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build; built by scripts/setup.sh if
# the program is missing there)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
build=${1:-build}
if [ ! -x "$build/kelvaro" ] && [ "$build" = build ]; then
    scripts/setup.sh
fi
for tool in Xvfb xwd xdotool xwininfo; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "screenshots: $convert (ImageMagick) is missing" >&2; exit 1; }
[ -x "$build/kelvaro" ] && [ -f "$build/quarn4.bmp" ] || { echo "screenshots: no program in $build" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display itself; -noreset keeps the pointer where it is when the last
# client leaves.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 640x480x24 -noreset -nolisten tcp 3>"$work/displayfd" >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <"$work/displayfd" || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
mkdir -m 700 "$work/home" "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
if command -v openbox >/dev/null; then
    openbox --sm-disable >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
fi

# A fresh program directory: the program, its default picture, and a settings file per shot.
mkdir "$work/kelvaro"
cp "$build/kelvaro" "$build/quarn4.bmp" "$work/kelvaro/"
program="$work/kelvaro/kelvaro"
mkdir -p "$top/docs"

waitForWindow() { # caption
    for _ in $(seq 100); do
        if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    echo "screenshots: no window \"$1\"" >&2
    exit 1
}

shot() { # name [geometry to crop, WxH+X+Y]
    xwd -root -silent | "$convert" xwd:- ${2:+-crop "$2" +repage} -strip "png:$top/docs/$1.png"
    echo "docs/$1.png"
}

endRun() { # pid: ends the program with a key press, or else with a signal
    xdotool key space 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$1" 2>/dev/null || { wait "$1" 2>/dev/null || true; return 0; }
        sleep 0.1
    done
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# The saver with the default picture.
rm -f "$work/kelvaro/kelvaro.ini"
"$program" & saver=$!
waitForWindow "Kelvaro Screensaver"
sleep 1.5
shot saver
endRun "$saver"

# The hidden chord shows the monogram. Its own keys would end a saver that keys end, so this
# one responds to the mouse alone.
printf '[Input]\nRespondToMouse=1\nRespondToKeyboard=0\n' >"$work/kelvaro/kelvaro.ini"
"$program" & saver=$!
waitForWindow "Kelvaro Screensaver"
sleep 1
xdotool key ctrl+shift+k
sleep 1
shot saver-chord
xdotool mousemove_relative 300 200
endRun "$saver"

# A picture that cannot be loaded.
printf '[Bitmap]\nBitmapFileName=missing.bmp\n' >"$work/kelvaro/kelvaro.ini"
"$program" & saver=$!
waitForWindow "Kelvaro Screensaver"
sleep 1
shot error-picture
endRun "$saver"

# The configuration dialog, first with the about message it shows when it opens.
rm -f "$work/kelvaro/kelvaro.ini"
"$program" /C & dialog=$!
waitForWindow "Configure Kelvaro Screensaver"
sleep 1.5
shot dialog-about
xdotool key Return
sleep 1
geometry=$(xwininfo -name "Configure Kelvaro Screensaver" |
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
         /Width:/ {w=$NF} /Height:/ {h=$NF} END {print w "x" h "+" x "+" y}')
shot dialog "$geometry"
kill "$dialog" 2>/dev/null || true
wait "$dialog" 2>/dev/null || true

# The saver as xscreensaver shows it, in the window it gives the saver. xscreensaver runs as an
# ordinary user only, so as root it runs as nobody, with a home of its own.
if command -v xscreensaver >/dev/null && command -v xscreensaver-command >/dev/null; then
    rm -f "$work/kelvaro/kelvaro.ini"
    chmod 755 "$work" "$work/kelvaro"
    mkdir -m 700 "$work/locker-home"
    printf 'mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\ntimeout: 0:30:00\ndpmsEnabled: False\nprograms: %s \\n\n' \
        "$program" >"$work/locker-home/.xscreensaver"
    asLocker=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R 65534:65534 "$work/locker-home"
        asLocker=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    fi
    HOME="$work/locker-home" "${asLocker[@]}" xscreensaver -no-splash >/dev/null 2>&1 & locker=$!
    pids+=($locker)
    for _ in $(seq 100); do
        HOME="$work/locker-home" "${asLocker[@]}" xscreensaver-command -time >/dev/null 2>&1 && break
        sleep 0.1
    done
    HOME="$work/locker-home" "${asLocker[@]}" xscreensaver-command -activate >/dev/null
    sleep 2
    shot xscreensaver
    HOME="$work/locker-home" "${asLocker[@]}" xscreensaver-command -exit >/dev/null 2>&1 || true
    wait "$locker" 2>/dev/null || true
else
    echo "screenshots: xscreensaver is missing; docs/xscreensaver.png not made" >&2
fi

# Two monitors side by side, the primary one on the right: the picture drifts on the primary
# monitor, and the other one is black too. A second server of its own, cut into two monitors
# before the saver starts.
mkfifo "$work/displayfd2"
Xvfb -displayfd 3 -screen 0 1280x480x24 -noreset -nolisten tcp 3>"$work/displayfd2" >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <"$work/displayfd2" || { echo "screenshots: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
xrandr --setmonitor left 640/169x480/127+0+0 none >/dev/null
xrandr --setmonitor '*right' 640/169x480/127+640+0 none >/dev/null
xdotool mousemove 960 240
rm -f "$work/kelvaro/kelvaro.ini"
"$program" & saver=$!
waitForWindow "Kelvaro Screensaver"
sleep 1.5
shot saver-two-monitors
endRun "$saver"
