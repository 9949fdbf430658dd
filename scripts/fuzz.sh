#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/<name>/ makes fuzz_<name>) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build/fuzz, and
# runs each of them. Undefined behaviour ends a run as a crash does (no
# recovery), so its input is kept too.
#   scripts/fuzz.sh --bounded   about three minutes of fuzzing in all (CI),
#                               shared evenly between the targets
#   scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 600)
# Corpora grow in build/fuzz/corpus/<name>, starting from the small seed
# files in fuzz/<name>/seeds/ where there are any; a crashing input is kept
# in build/fuzz/artifacts/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."

total=""
per=600
if [ "${1:-}" = "--bounded" ]; then
  total=200
elif [ -n "${1:-}" ]; then
  per=$1
fi

targets=()
for d in fuzz/*/; do
  [ -f "$d/CMakeLists.txt" ] && targets+=("fuzz_$(basename "$d")")
done
((${#targets[@]})) || { echo "no fuzz targets"; exit 0; }
[ -n "$total" ] && per=$((total / ${#targets[@]}))

san="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
san="$san -fno-omit-frame-pointer -g"
link="-fsanitize=address,undefined"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS="$san" -DCMAKE_CXX_FLAGS="$san" \
  -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" \
  -DNUBRA_PARTS="core;automation;ado;os" -DNUBRA_SYSTEM=OFF -DNUBRA_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "${NUBRA_JOBS:-$(nproc)}" --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/${t#fuzz_}"
  mkdir -p "$corpus"
  echo "== $t for ${per}s"
  log="build/fuzz/$t.log"
  seeds="fuzz/${t#fuzz_}/seeds"
  dirs=("$corpus")
  [ -d "$seeds" ] && dirs+=("$seeds")
  if build/fuzz/bin/"$t" "${dirs[@]}" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ >"$log" 2>&1; then
    grep -E "^(Done|stat::)" "$log" || true
  else
    status=$?
    cat "$log"
    echo "$t failed (status $status); the input is in build/fuzz/artifacts/"
    exit "$status"
  fi
done
