#!/usr/bin/env bash
# Installs what is missing, builds, and starts the stand-alone host with its
# sample database: its main window with a display, its demonstration without one
# (arguments go to nubra-host; --help lists them), and the storefront beside it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
# While the host runs, the storefront shows what the EC side holds (step 5 of the main window
# opens it in the browser; it stays on this machine, http://127.0.0.1:8470/).
build/release/bin/nubra-storefront &
storefront=$!
trap 'kill "$storefront" 2>/dev/null || true' EXIT
build/release/bin/nubra-host "$@"
