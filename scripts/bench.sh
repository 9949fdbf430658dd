#!/usr/bin/env bash
# Runs every benchmark program of the release build. --small runs each once on
# a small size (for CI); without it the full sizes run and the ratios print.
# Every program runs; the script fails when any of them failed (a benchmark
# whose peer cannot run fails).
#
# --two-cores[=A,B] runs every program twice: on all cores, then bound to two
# CPUs (A,B; by default the two that were idlest over the last second) with
# taskset. The binding is inherited by every process a program starts, the
# PostgreSQL server of the benchmark support and its backends included. At the
# end a table gives each goal's ratio on all cores and on the two.
# Further arguments go to every program (--benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/bin
[ -d "$bin" ] || { echo "build the release preset first"; exit 1; }

small=0 two=0 cpus="" extra=()
for arg in "$@"; do
  case "$arg" in
    --small) small=1 ;;
    --two-cores) two=1 ;;
    --two-cores=*) two=1 cpus="${arg#--two-cores=}" ;;
    *) extra+=("$arg") ;;
  esac
done
if ((small)); then
  export NUBRA_BENCH_SMALL=1
  extra+=(--benchmark_min_time=0.01)
fi

# The two CPUs with the most idle time over one second, as "A,B".
idlest_two() {
  local before after
  before=$(grep '^cpu[0-9]' /proc/stat)
  sleep 1
  after=$(grep '^cpu[0-9]' /proc/stat)
  paste <(echo "$before") <(echo "$after") |
    awk '{ n = NF / 2; print $(n + 5) + $(n + 6) - $5 - $6, substr($1, 4) }' |
    sort -k1,1nr | head -2 | awk '{ print $2 }' | sort -n | paste -sd, -
}
if ((two)); then
  command -v taskset >/dev/null || { echo "--two-cores needs taskset (util-linux)"; exit 1; }
  [ -n "$cpus" ] || cpus=$(idlest_two)
  [[ "$cpus" =~ ^[0-9]+,[0-9]+$ ]] || { echo "--two-cores=A,B takes two CPU numbers"; exit 1; }
fi

shopt -s nullglob
programs=("$bin"/bench_*)
((${#programs[@]})) || { echo "no benchmark programs in $bin"; exit 1; }
failed=()
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# run_all LABEL [PREFIX...]: every program (run after PREFIX), its output shown and kept in
# $out/LABEL.
run_all() {
  local label=$1 b log="$out/${1:-run}"
  shift
  : >"$log"
  for b in "${programs[@]}"; do
    echo "== $(basename "$b")${label:+ ($label)}"
    QT_QPA_PLATFORM=offscreen "$@" "$b" "${extra[@]}" 2>&1 | tee -a "$log" ||
      failed+=("$(basename "$b")${label:+ ($label)}")
  done
}

set -o pipefail
if ((two)); then
  run_all "all cores"
  echo "== running on CPUs $cpus"
  run_all "two cores" taskset -c "$cpus"
  # Goal lines read "<what>  <ratio>x (goal <= <goal>x: met|NOT met)".
  goals() {
    sed -E 's/\x1b\[[0-9;]*m//g' "$1" | sed -nE 's/^(.*[^ ]) +([0-9.]+)x \(goal <= ([0-9.e+]+)x: (met|NOT met)\)$/\1\t\3\t\2\t\4/p'
  }
  echo
  printf '%-70s %6s %10s %10s\n' "goal (ours / peer)" "goal" "all cores" "CPUs $cpus"
  { goals "$out/all cores" | sed 's/^/a\t/'; goals "$out/two cores" | sed 's/^/t\t/'; } |
    awk -F'\t' '
      !($2 in goal) { order[++n] = $2; goal[$2] = $3 }
      { r[$1, $2] = $4; ok[$1, $2] = $5 }
      END {
        for (i = 1; i <= n; ++i) {
          w = order[i]
          a = ((("a", w) in r) ? r["a", w] "x" : "-")
          t = ((("t", w) in r) ? r["t", w] "x" : "-")
          m = (ok["a", w] == "met" && ok["t", w] == "met") ? "" : "  NOT met"
          printf "%-70s %6s %10s %10s%s\n", substr(w, 1, 70), "<=" goal[w], a, t, m
        }
      }'
else
  run_all ""
fi
if ((${#failed[@]})); then
  echo "benchmarks failed: ${failed[*]}"
  exit 1
fi
