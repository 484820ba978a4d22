#!/usr/bin/env bash
# Builds the Debian package from the tree into build-package/ with Debian's own tools and checks
# it with lintian. Run as root, it then installs the package on this machine for real, runs the
# saver and the dialog from /usr/bin as the user nobody under an X server of its own, lets
# xscreensaver and MATE's screen saver find the saver, renders the manual pages, and purges the
# package again, checking
# that nothing of it stays under /usr. A machine with kelvaro already installed keeps it: the
# install test is skipped there.
# Usage: scripts/package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
out=$top/build-package

say() { echo "package: $*"; }
fail() {
    echo "package: FAILED: $*" >&2
    exit 1
}

# Installs the Debian packages of the list that are missing, through sudo when not root.
install_missing() {
    local missing=() package sudo=""
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        say "installing ${missing[*]}"
        if [ "$(id -u)" -ne 0 ]; then
            sudo="sudo"
        fi
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
}

# debian/control's Build-Depends, one name a line, without versions.
build_depends() {
    sed -n '/^Build-Depends:/,/^[A-Z]/p' debian/control | sed '$d' |
        sed 's/^Build-Depends://; s/([^)]*)//g; s/,/\n/g' | tr -d ' ' | grep -v '^$' |
        sed 's/^debhelper-compat$/debhelper/'
}

# ---- The package ----

build_package() {
    local version source
    version=$(sed -n 's/^project(kelvaro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    rm -rf "$out"
    source=$out/kelvaro-$version
    mkdir -p "$source"
    # The package builds from a clean copy, and the tree keeps no file of dpkg's. In a git
    # checkout the copy is the tree as git sees it, committed or not; in an unpacked release it
    # is the whole tree but for what .gitignore leaves out, the build directories and caches.
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$top" ]; then
        git ls-files -z --cached --others --exclude-standard |
            xargs -0 cp --parents -t "$source" --
    else
        find . -mindepth 1 -maxdepth 1 ! -name 'build*' ! -name .cache ! -name .git \
            -exec cp -a -t "$source" -- {} +
        find "$source" -name compile_commands.json -delete
    fi
    say "building kelvaro $version"
    (cd "$source" && dpkg-buildpackage -b -us -uc) >"$out/build.log" 2>&1 ||
        fail "dpkg-buildpackage; see $out/build.log"
    deb=$(ls "$out"/kelvaro_"$version"_*.deb)
    # The build leaves out the X11 presenter and the wait in glib's loop, rather than fail, when
    # their libraries are missing; a package must not.
    local depends library
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libxcb-shm0 libxcb-screensaver0 libxcb-dpms0 libxcb-xinerama0 libglib2.0-0; do
        [[ $depends == *"$library"* ]] || fail "the program links no $library: $depends"
    done
    say "built ${deb#"$top"/}"
}

run_lintian() {
    # lintian's default level: errors and warnings fail the package; overrides, each with its
    # reason, are in debian/kelvaro.lintian-overrides.
    if ! lintian --fail-on error,warning "$deb" >"$out/lintian.log" 2>&1; then
        cat "$out/lintian.log" >&2
        fail "lintian"
    fi
    say "lintian: $(grep -c '^[EW]:' "$out/lintian.log" || true) errors and warnings"
}

# ---- The install test (root) ----

nobody_home=""
nobody_run=""
as_nobody() {
    setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i HOME="$nobody_home" \
        XDG_RUNTIME_DIR="$nobody_run" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb PATH=/usr/bin:/bin \
        "$@"
}

# Waits up to ten seconds for a viewable window with exactly this name.
wait_window() {
    local i
    for i in $(seq 100); do
        if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    fail "no window \"$1\""
}

wait_window_gone() {
    local i
    for i in $(seq 100); do
        if ! xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    fail "the window \"$1\" stays"
}

# Waits up to ten seconds for a program started in the background to end, and gives its exit
# code; one that does not end is killed and fails the test.
wait_exit() {
    local i
    for i in $(seq 100); do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            return
        fi
        sleep 0.1
    done
    kill "$1" 2>/dev/null
    fail "$2 does not end"
}

# The screen's pixels of any colour but black.
coloured_pixels() {
    import -display "$DISPLAY" -window root "$work/shot.png"
    convert "$work/shot.png" -fill white +opaque black -colorspace gray \
        -format "%[fx:int(mean*w*h+0.5)]" info:
}

# The largest count of coloured pixels over some screenshots: the picture moves, and may stand
# partly outside the screen for a moment.
largest_picture() {
    local best=0 count i
    for i in $(seq 8); do
        count=$(coloured_pixels)
        if [ "$count" -gt "$best" ]; then
            best=$count
        fi
        sleep 0.25
    done
    echo "$best"
}

# Under the X server of tests/with-xvfb.sh: the dialog, the saver and xscreensaver as nobody.
test_on_display() {
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    chmod 0711 "$work"
    nobody_home=$work/home
    nobody_run=$work/run
    mkdir -m 0700 "$nobody_home" "$nobody_run"
    chown 65534:65534 "$nobody_home" "$nobody_run"
    local ini=$nobody_home/.config/kelvaro/kelvaro.ini

    # The dialog from the menu's command: its about message first, then the scalings typed into
    # the first two fields (each selects its text on focus), Apply and Close by their keys.
    as_nobody /usr/bin/kelvaro /C 2>"$work/dialog.log" &
    local dialog=$!
    wait_window kelvaro
    xdotool key Return
    wait_window_gone kelvaro
    wait_window "Configure Kelvaro Screensaver"
    [ ! -e "$ini" ] || fail "the dialog wrote before Apply"
    xdotool type --delay 50 50
    xdotool key Tab
    xdotool type --delay 50 50
    xdotool key alt+a
    local i
    for i in $(seq 100); do
        [ ! -f "$ini" ] || break
        sleep 0.1
    done
    [ -f "$ini" ] || fail "Apply wrote no $ini"
    xdotool key alt+c
    wait_exit "$dialog" "the dialog" || fail "the dialog ended with $?: $(cat "$work/dialog.log")"
    local expected
    expected=$'[Bitmap]\nBitmapXScaling=50\nBitmapYScaling=50\nBitmapFileName=quarn4.bmp\n\n'
    expected+=$'[Input]\nMouseSensitivity=90\nRespondToMouse=1\nRespondToKeyboard=1\n\n'
    expected+=$'[Animation]\nAnimationStepSize=1\nTimerInterval=10'
    [ "$(cat "$ini")" = "$expected" ] || fail "Apply wrote: $(cat "$ini")"
    [ "$(stat -c '%U %a' "$(dirname "$ini")")" = "nobody 700" ] ||
        fail "the settings directory is $(stat -c '%U %a' "$(dirname "$ini")")"
    say "the dialog's Apply wrote ~/.config/kelvaro/kelvaro.ini for nobody"

    # The saver reads that file: the default picture from /usr/lib/kelvaro at half its width and
    # height, a quarter of its 360 x 240 pixels.
    as_nobody /usr/bin/kelvaro 2>"$work/saver.log" &
    local saver=$!
    wait_window "Kelvaro Screensaver"
    sleep 0.5
    local shown
    shown=$(largest_picture)
    xdotool key space
    wait_exit "$saver" "the saver" || fail "the saver ended with $?: $(cat "$work/saver.log")"
    if [ "$shown" -lt $((180 * 120 * 85 / 100)) ] || [ "$shown" -gt $((180 * 120)) ]; then
        fail "the saver shows $shown coloured pixels, not a picture of 180 x 120"
    fi
    say "the saver shows the picture at the scalings applied ($shown pixels)"

    # xscreensaver runs the saver by its name, from its own directory of savers: no other
    # directory on its PATH holds a kelvaro.
    printf '%s\n' "mode: one" "selected: 0" "lock: False" "splash: False" "fade: False" \
        "unfade: False" "timeout: 0:30:00" "dpmsEnabled: False" \
        'programs: "Kelvaro" kelvaro \n' >"$nobody_home/.xscreensaver"
    chown 65534:65534 "$nobody_home/.xscreensaver"
    setpriv --reuid=65534 --regid=65534 --clear-groups -- env -i HOME="$nobody_home" \
        XDG_RUNTIME_DIR="$nobody_run" DISPLAY="$DISPLAY" PATH=/usr/sbin \
        /usr/bin/xscreensaver -no-splash >"$work/xscreensaver.log" 2>&1 &
    local daemon=$!
    for i in $(seq 100); do
        if as_nobody xscreensaver-command -time >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    as_nobody xscreensaver-command -activate >/dev/null
    local found=""
    for i in $(seq 100); do
        if pgrep -u nobody -x kelvaro >/dev/null; then
            found=yes
            break
        fi
        sleep 0.1
    done
    as_nobody xscreensaver-command -exit >/dev/null 2>&1 || true
    wait "$daemon" 2>/dev/null || true
    [ -n "$found" ] || fail "xscreensaver started no kelvaro: $(cat "$work/xscreensaver.log")"
    say "xscreensaver runs the saver through /usr/libexec/xscreensaver/kelvaro"

    mate_screensaver_test
}

# The saver that MATE's screen saver, as nobody on a session bus of its own, runs from the
# package's entry in its list, inside its own window.
mate_screensaver_test() {
    local bus="unix:path=$nobody_home/bus" daemon saver i pid="" candidate window shown
    local session=(env DBUS_SESSION_BUS_ADDRESS="$bus" XDG_CURRENT_DESKTOP=MATE)
    # Ready once it has told its process id.
    daemon=$(as_nobody dbus-daemon --session --fork --print-pid --address="$bus")
    as_nobody "${session[@]}" gsettings set org.mate.screensaver mode single
    as_nobody "${session[@]}" gsettings set org.mate.screensaver themes "['screensavers-kelvaro']"
    # Unlocking would ask nobody's password.
    as_nobody "${session[@]}" gsettings set org.mate.screensaver lock-enabled false
    as_nobody "${session[@]}" mate-screensaver --no-daemon >"$work/mate-screensaver.log" 2>&1 &
    saver=$!
    for i in $(seq 100); do
        if as_nobody "${session[@]}" mate-screensaver-command --query >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    as_nobody "${session[@]}" mate-screensaver-command --activate >/dev/null
    # Programs of that user may run elsewhere on the machine: the saver is the package's file.
    for i in $(seq 100); do
        for candidate in $(pgrep -u nobody -x kelvaro || true); do
            if [ "$(readlink "/proc/$candidate/exe")" = /usr/lib/kelvaro/kelvaro ]; then
                pid=$candidate
            fi
        done
        [ -z "$pid" ] || break
        sleep 0.1
    done
    [ -n "$pid" ] ||
        fail "MATE's screen saver started no kelvaro: $(cat "$work/mate-screensaver.log")"
    window=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    [ -n "$window" ] || fail "MATE's screen saver runs kelvaro without XSCREENSAVER_WINDOW"
    xwininfo -id "$window" | grep -q "Map State: IsViewable" ||
        fail "the window $window that kelvaro draws in is not shown"
    # The picture at the scalings that the dialog applied, on the black of that window, which
    # covers the screen.
    shown=$(largest_picture)
    as_nobody "${session[@]}" mate-screensaver-command --exit >/dev/null 2>&1 || true
    wait "$saver" 2>/dev/null || true
    kill "$daemon" 2>/dev/null || true
    if [ "$shown" -lt $((180 * 120 * 85 / 100)) ] || [ "$shown" -gt $((180 * 120)) ]; then
        fail "MATE's screen saver shows $shown coloured pixels, not a picture of 180 x 120"
    fi
    say "MATE's screen saver lists the saver and runs it in its window ($shown pixels)"
}

install_test() {
    if dpkg-query -W -f='${Status}' kelvaro 2>/dev/null | grep -q "install ok installed"; then
        say "SKIPPED the install test: a kelvaro package is installed on this machine already"
        return
    fi
    local before=$out/usr-before.txt after=$out/usr-after.txt
    # The caches that the desktop's triggers rebuild for every package are not the package's.
    local caches='/usr/share/(icons/hicolor/icon-theme\.cache|applications/mimeinfo\.cache)$'
    find /usr -xdev | grep -Ev "$caches" | sort >"$before"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$out/install.log" 2>&1 ||
        fail "apt-get install; see $out/install.log"
    # A failed check leaves the machine as it found it.
    trap 'apt-get purge -y -qq kelvaro >/dev/null 2>&1' EXIT
    say "installed"

    local file
    for file in /usr/lib/kelvaro/kelvaro /usr/lib/kelvaro/quarn4.bmp \
        /usr/share/applications/kelvaro.desktop /usr/share/icons/hicolor/32x32/apps/kelvaro.png \
        /usr/share/icons/hicolor/128x128/apps/kelvaro.png \
        /usr/share/metainfo/org.example.kelvaro.metainfo.xml \
        /usr/share/applications/screensavers/kelvaro.desktop \
        /usr/share/xscreensaver/config/kelvaro.xml /usr/share/man/man6/kelvaro.6.gz; do
        [ -f "$file" ] || fail "no $file"
    done
    for file in /usr/bin/kelvaro /usr/libexec/xscreensaver/kelvaro /usr/lib/xscreensaver/kelvaro \
        /usr/libexec/xsecurelock/saver_kelvaro; do
        [ "$(readlink -f "$file")" = /usr/lib/kelvaro/kelvaro ] || fail "$file is no link to it"
    done
    local pages=(/usr/share/man/man6/kelvaro.6.gz)
    if dpkg -L kelvaro | grep -q '/kelvaro-idle$'; then
        for file in /usr/lib/kelvaro/kelvaro-idle /usr/share/man/man1/kelvaro-idle.1.gz; do
            [ -f "$file" ] || fail "no $file"
        done
        [ "$(readlink -f /usr/bin/kelvaro-idle)" = /usr/lib/kelvaro/kelvaro-idle ] ||
            fail "/usr/bin/kelvaro-idle is no link to it"
        pages+=(/usr/share/man/man1/kelvaro-idle.1.gz)
    else
        # Not built yet: its page is still checked, from the tree.
        pages+=("$top/packaging/kelvaro-idle.1")
    fi
    say "the files and links are in place"

    local page warnings
    for page in "${pages[@]}"; do
        warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man $page: $warnings"
    done
    appstreamcli validate --no-net /usr/share/metainfo/org.example.kelvaro.metainfo.xml \
        >"$out/appstream.log" 2>&1 || fail "appstreamcli: $(cat "$out/appstream.log")"
    desktop-file-validate /usr/share/applications/kelvaro.desktop ||
        fail "desktop-file-validate"
    # Screensaver is a category of its own, which desktop-file-validate hints is no main one.
    warnings=$(desktop-file-validate /usr/share/applications/screensavers/kelvaro.desktop |
        grep -v ': hint: ' || true)
    [ -z "$warnings" ] || fail "desktop-file-validate: $warnings"
    say "the manual pages render without warnings; metainfo and desktop entry validate"

    KELVARO_TEST_SCREEN=1024x768x24 tests/with-xvfb.sh "$0" --on-display

    find /usr -xdev | grep -Ev "$caches" | sort >"$after"
    local stray
    stray=$(comm -13 <(dpkg -L kelvaro | sort -u) <(comm -13 "$before" "$after"))
    [ -z "$stray" ] || fail "written under /usr besides the package: $stray"

    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kelvaro >>"$out/install.log" 2>&1 ||
        fail "apt-get purge; see $out/install.log"
    trap - EXIT
    find /usr -xdev | grep -Ev "$caches" | sort >"$after"
    stray=$(comm -3 "$before" "$after")
    [ -z "$stray" ] || fail "left under /usr after the purge: $stray"
    say "purged; nothing of it is left under /usr"
}

if [ "${1:-}" = "--on-display" ]; then
    test_on_display
    exit 0
fi

start=$(date +%s)
mapfile -t needed < <(build_depends)
install_missing build-essential dpkg-dev lintian "${needed[@]}"
if [ "$(id -u)" -eq 0 ]; then
    install_missing xvfb xdotool imagemagick x11-utils xscreensaver mate-screensaver dbus-daemon \
        desktop-file-utils appstream man-db
fi
build_package
run_lintian
if [ "$(id -u)" -eq 0 ]; then
    install_test
else
    say "SKIPPED the install test: it installs the package for real and needs root"
fi
say "done in $(($(date +%s) - start)) s"
