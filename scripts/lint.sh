#!/usr/bin/env bash
# The tree's habits, checked before anything is built: every C++ source formatted as
# .clang-format says, and the program's folders written against the layer's stand-ins alone
# (the headers at the top of src/platform/), never against its internals or back ends.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

mapfile -t sources < <(git ls-files -- '*.cpp' '*.h')
if ! clang-format --dry-run -Werror "${sources[@]}"; then
    echo "lint: the files above are not formatted; run clang-format -i on them" >&2
    status=1
fi

program=(src/startup src/settings src/saver src/config src/resources)
if inside=$(grep -rnE '#include "platform/[^"]+/' "${program[@]}"); then
    echo "$inside" >&2
    echo "lint: program code includes the layer's internals; include its stand-ins only" >&2
    status=1
fi

# The layer's inner direction: each folder includes only folders below it. From the top: the
# stand-ins themselves (src/platform/*), qt/ (their Qt glue), windows/ (the forms' windows and
# covers), backend/ (the two faces, the table and the back ends), and at the bottom loop/ (rest,
# the timer's wait, paints after a tick), picture/, profile/ and session/ (the desktop's own
# lock). Types.h and Exceptions.h are words every floor uses. The back ends never include one
# another. Two includes run the other way, each for a reason of the class library's shape: the
# presenter is the canvas's surface (TWindowSurface, declared with the canvas), and the
# settings file's rules cut values with the run-time library's character rule.
rank() {
    case "$1" in
    src/platform/qt/*) echo 4 ;;
    src/platform/windows/*) echo 3 ;;
    src/platform/backend/*) echo 2 ;;
    src/platform/loop/* | src/platform/picture/* | src/platform/profile/* | src/platform/session/*) echo 1 ;;
    src/platform/Types.h | src/platform/Exceptions.h) echo 0 ;;
    src/platform/*) echo 5 ;;
    esac
}
against=(
    "src/platform/backend/Presenter.h -> src/platform/Canvas.h"
    "src/platform/profile/Profile.cpp -> src/platform/System.h"
)
while IFS=: read -r file _ include; do
    target="src/$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$include")"
    from=$(rank "$file")
    to=$(rank "$target")
    pair="$file -> $target"
    if [ "$to" -lt "$from" ] || [ "$to" -eq "$from" ]; then
        case "$file,$target" in
        src/platform/backend/x11/*,src/platform/backend/wayland/* | \
            src/platform/backend/wayland/*,src/platform/backend/x11/*)
            echo "lint: $pair: one back end includes another" >&2
            status=1
            ;;
        esac
        continue
    fi
    if [[ " ${against[*]} " == *" $pair "* ]]; then
        continue
    fi
    echo "lint: $pair runs against the layer's direction" >&2
    status=1
done < <(grep -rnE '#include "platform/' src/platform)

exit "$status"
