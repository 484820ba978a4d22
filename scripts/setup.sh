#!/usr/bin/env bash
# Installs what Kelvaro needs from Debian's packages (only what is missing) and builds it into
# build/. Usage: scripts/setup.sh [Debug|Release|RelWithDebInfo]
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-base-private-dev qt6-qpa-plugins qt6-image-formats-plugins libgl-dev libglib2.0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libx11-dev libxcb1-dev libxcb-shm0-dev libxcb-screensaver0-dev libxcb-record0-dev libxcb-dpms0-dev libxcb-xinerama0-dev libxtst-dev libxext-dev libxdamage-dev libxfixes-dev libqt6test6
    xvfb xserver-xorg-core xserver-xorg-video-dummy xauth openbox x11-utils x11-apps
    x11-xserver-utils xdotool imagemagick xdg-utils mpv ffmpeg
    xautolock libfaketime desktop-file-utils xscreensaver xsecurelock mate-screensaver
    qt6-wayland sway swayidle swaylock nlohmann-json3-dev
    libxcb-sync-dev libwayland-dev wayland-protocols plasma-wayland-protocols dbus-daemon
    libsystemd-dev libxkbcommon-dev
    libglib2.0-bin gnome-shell gnome-session-bin
    kwin-wayland plasma-workspace swaybg dbus-bin
    fonts-liberation fonts-dejavu-core
    clang libclang-rt-14-dev clang-format valgrind
    debhelper lintian appstream man-db
)
missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build_type=${1:-RelWithDebInfo}
cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" >/dev/null
cmake --build build -j"$(nproc)"
