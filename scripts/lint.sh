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

exit "$status"
