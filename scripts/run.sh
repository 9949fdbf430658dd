#!/usr/bin/env bash
# Installs what is missing, builds, and starts the stand-alone host with its
# sample database: its main window with a display, its demonstration without one
# (arguments go to nubra-host; --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/nubra-host "$@"
