#!/usr/bin/env bash
# Sets everything up, builds, and runs Kelvaro from build/: the saver, or with /C its
# configuration dialog. The settings file kelvaro.ini and the default picture lie beside the
# program in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/kelvaro "$@"
