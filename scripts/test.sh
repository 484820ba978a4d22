#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: each test process gets an X server of its
# own, so nothing here needs a display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 300
