#!/usr/bin/env bash
# Sets the scans of two builds side by side. One process cannot hold two builds of the
# scan, so this runs the scan benchmark of each build folder in turn, NEW then BASELINE
# in one round and the other way round in the next, and prints for every case the median
# over the rounds of each build's figures and their ratio.
#   tools/compare_scan_builds.sh [--rounds=N] [--logs=DIR] NEW-BUILD BASELINE-BUILD [OPTION...]
# Each build folder holds a release build of bench/quorlix_scan_bench (configured with
# -DCMAKE_BUILD_TYPE=Release -DQUORLIX_BENCH=ON); the OPTIONs go to every run of it
# (--repeats=N, --cold-repeats=N, --no-cold, --benchmark_filter=...). Every run writes
# its own filebases, with bench/'s writer, one at a time: with the same bench/ sources
# both builds scan the same bytes, written the same way, so held alike in the page cache.
# The ratio NEW / BASELINE is that of the medians of scan / read: each run's plain read
# of the same file takes out what the machine's load did to that run.
# --logs=DIR keeps each run's whole output there (new.1, baseline.1, ...).
# Exits 0 when every run measured, 2 when one could not (its output is shown).
set -euo pipefail

usage() {
  echo "usage: tools/compare_scan_builds.sh [--rounds=N] [--logs=DIR] NEW-BUILD BASELINE-BUILD" \
    "[OPTION...]" >&2
  exit 2
}

rounds=5
logs=""
while [[ ${1:-} == --rounds=* || ${1:-} == --logs=* ]]; do
  case $1 in
    --rounds=*) rounds=${1#--rounds=} ;;
    --logs=*) logs=${1#--logs=} ;;
  esac
  shift
done
if [[ ! $rounds =~ ^[1-9][0-9]*$ ]] || (($# < 2)); then
  usage
fi
builds=("$1" "$2")
names=(new baseline)
shift 2

for build in "${builds[@]}"; do
  if [[ ! -x $build/bench/quorlix_scan_bench ]]; then
    echo "compare_scan_builds.sh: no $build/bench/quorlix_scan_bench; build it first" >&2
    exit 2
  fi
done
# The figures compare only where the benchmark is the same on both sides.
cache_value() { sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt" 2>/dev/null; }
sources=("$(cache_value "${builds[0]}" CMAKE_HOME_DIRECTORY)"
  "$(cache_value "${builds[1]}" CMAKE_HOME_DIRECTORY)")
if [[ -n ${sources[0]} && -n ${sources[1]} ]] &&
  ! diff -rq "${sources[0]}/bench" "${sources[1]}/bench" >/dev/null; then
  echo "note: the two builds' bench/ sources differ:" >&2
  diff -rq "${sources[0]}/bench" "${sources[1]}/bench" >&2 || true
fi
for i in 0 1; do
  type=$(cache_value "${builds[i]}" CMAKE_BUILD_TYPE)
  [[ $type == Release ]] || echo "note: ${builds[i]} is a ${type:-default} build, not Release" >&2
done

if [[ -n $logs ]]; then
  work=$logs
  mkdir -p "$work"
  rm -f "$work"/new.* "$work"/baseline.*
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

echo "new:      ${builds[0]}"
echo "baseline: ${builds[1]}"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 1; round <= rounds; ++round)); do
  for turn in 0 1; do
    i=$(((round + turn + 1) % 2)) # round 1: new first
    log="$work/${names[i]}.$round"
    status=0
    "${builds[i]}/bench/quorlix_scan_bench" "$@" >"$log" 2>&1 || status=$?
    # 1 is a figure past its failure line: measured all the same.
    if ((status > 1)); then
      echo "compare_scan_builds.sh: ${builds[i]}/bench/quorlix_scan_bench ended with status" \
        "$status:" >&2
      tail -n 20 "$log" >&2
      exit 2
    fi
    echo "round $round, ${names[i]}: $(tail -n 1 "$log")"
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo

# The rows of each run's closing table: | filebase | counts | entries | scan ms | read ms |
# scan / read | ...
awk -F'|' -v rounds="$rounds" '
  function trim(s) { gsub(/^ +| +$/, "", s); return s }
  function median(list, n,    v, i, j, t) {
    n = split(list, v, " ")
    for (i = 2; i <= n; ++i)
      for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  FNR == 1 { build = FILENAME; sub(/.*\//, "", build); sub(/\..*/, "", build) }
  $0 ~ /^\| / && trim($4) ~ /^[0-9]+$/ {
    key = trim($2) " | " trim($3) " | " trim($4)
    if (!(key in seen)) { seen[key] = 1; order[++keys] = key }
    scan[build, key] = scan[build, key] " " trim($5)
    read[build, key] = read[build, key] " " trim($6)
    ratio[build, key] = ratio[build, key] " " (trim($5) / trim($6))
    ++runs[build, key]
  }
  END {
    printf "Scan alone, medians over %d rounds of each build, in ms and as a share of the plain read\n\n", rounds
    print "| filebase | counts | entries | new scan ms | new read ms | new scan / read | baseline scan ms | baseline read ms | baseline scan / read | new / baseline |"
    print "|---|---|---|---|---|---|---|---|---|---|"
    for (k = 1; k <= keys; ++k) {
      key = order[k]
      if (runs["new", key] != rounds || runs["baseline", key] != rounds) {
        printf "| %s | a run of one build lacks this case |\n", key
        continue
      }
      new_ratio = median(ratio["new", key]); base_ratio = median(ratio["baseline", key])
      printf "| %s | %.2f | %.2f | %.3f | %.2f | %.2f | %.3f | %.3f |\n", key,
        median(scan["new", key]), median(read["new", key]), new_ratio,
        median(scan["baseline", key]), median(read["baseline", key]), base_ratio,
        new_ratio / base_ratio
    }
  }' "$work"/new.* "$work"/baseline.*
