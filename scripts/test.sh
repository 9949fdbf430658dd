#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, then every test again
# under the sanitizers; then makes the release build, checks it as an installed
# package (a consumer project built against it, the Debian packages), and runs
# each benchmark once on a small size so they cannot rot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset dev -DNUBRA_WERROR=ON >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs"

# Every test again under the address and undefined-behaviour sanitizers.
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

cmake --preset release -DNUBRA_WERROR=ON >/dev/null
cmake --build --preset release -j "$jobs"
scripts/package-check.sh build/release
scripts/bench.sh --small

[ -x scripts/fuzz.sh ] && scripts/fuzz.sh --bounded
exit 0
