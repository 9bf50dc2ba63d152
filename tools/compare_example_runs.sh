#!/usr/bin/env bash
# Runs two builds of quorlix on the example BBS and compares what they write, byte for
# byte: the console output, the exit status and the bulletins. A build for another
# machine, started through its emulator, must write what the host's own build writes.
#   tools/compare_example_runs.sh REFERENCE -- COMMAND...
# REFERENCE is the host build's quorlix; COMMAND starts the other one, for example
#   tools/compare_example_runs.sh build-ci/src/quorlix -- \
#     qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/src/quorlix
# Each run happens in its own copy of examples/bbs with TZ unset. The bulletins' time
# stamp ("Bulletin updated: ...") is the one thing that may differ, so it is masked.
#
# Then the window bulletins, from one download history: the reference keeps it on the
# example's first day, on a clock set to 11/28/97 by faketime (Debian: apt-get install
# faketime), and each build runs on a copy of it beside the next day's filebase, which
# make_example_bbs of the reference's build folder writes (cmake --build build-ci
# --target make_example_bbs). Both must write the same PelmosW and PelmosWG, and where
# both runs fall on one local day, the same snapshot of that day.
# Exits 1 on the first difference.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if (($# < 3)) || [[ $2 != -- ]]; then
  echo "usage: tools/compare_example_runs.sh REFERENCE -- COMMAND..." >&2
  exit 2
fi
reference=$(realpath "$1")
shift 2
other=("$@")
[[ ${other[-1]} == */* ]] && other[-1]=$(realpath "${other[-1]}")
make_example_bbs=$(dirname "$reference")/../tools/make_example_bbs
for tool in "$make_example_bbs" faketime; do
  if ! command -v "$tool" >/dev/null; then
    echo "compare_example_runs.sh: $tool is missing" >&2
    exit 2
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The download history is kept only in the runs that set it here.
history=()

# One run in a fresh folder holding a copy of the folder SOURCE: console output in
# console, exit status in status.
run() {
  local folder=$1 source=$2
  shift 2
  mkdir -p "$folder"
  cp -R "$source/." "$folder/"
  local status=0
  (cd "$folder" && env -u TZ -u QUORLIX_HISTORY -u QUORLIX_WINDOW_DAYS "${history[@]}" "$@" \
    >console) || status=$?
  echo "$status" >"$folder/status"
  for bulletin in Pelmos PelmosG PelmosW PelmosWG; do
    [[ -f $folder/$bulletin ]] || continue
    LC_ALL=C sed -E 's/(Bulletin updated: )[A-Za-z]{3} [A-Za-z]{3} [ 0-9]{2} [0-9:]{8} [0-9]{4}/\1(time stamp)/' \
      "$folder/$bulletin" >"$folder/$bulletin.masked"
    if ! grep -q '(time stamp)' "$folder/$bulletin.masked"; then
      echo "$bulletin written by $*: no time stamp found to mask" >&2
      exit 1
    fi
  done
}

# Runs both builds with ARGUMENTS on a copy of SOURCE and compares what they wrote: the
# files FILES beside the exit status and the console output.
compare() {
  local source=$1 arguments=$2
  shift 2
  local words failed=0
  read -r -a words <<<"$arguments"
  run "$work/reference" "$source" "$reference" "${words[@]}"
  run "$work/other" "$source" "${other[@]}" "${words[@]}"
  for file in status console "$@"; do
    if [[ ! -f $work/reference/$file ]]; then
      echo "quorlix $arguments: the reference wrote no $file" >&2
      failed=1
    elif ! cmp "$work/reference/$file" "$work/other/$file"; then
      echo "quorlix $arguments: $file differs (reference first):" >&2
      diff <(cat -v "$work/reference/$file") <(cat -v "$work/other/$file") | head -n 20 >&2 || true
      failed=1
    fi
  done
  ((failed == 0)) || exit 1
}

# The bulletins' sizes, for the summary lines.
sizes() {
  local sizes=()
  for bulletin in "$@"; do sizes+=("$(wc -c <"$work/reference/$bulletin")"); done
  echo "${sizes[*]}"
}

# The README's example, then every file the example's filebase ranks.
for arguments in "KWIX.DAT 20 ADLT" "KWIX.DAT 5000"; do
  compare "$root/examples/bbs" "$arguments" Pelmos.masked PelmosG.masked
  echo "quorlix $arguments: same exit status ($(<"$work/reference/status")), console output" \
    "($(wc -c <"$work/reference/console") bytes) and bulletins ($(sizes Pelmos PelmosG) bytes)"
  rm -rf "$work/reference" "$work/other"
done

# The history of the first day, at 03:15 US Eastern time, the clock's zone given to
# faketime alone; then the next day's folder: that history and the next day's filebase.
mkdir "$work/first-day"
cp "$root/examples/bbs/KWIX.DAT" "$root/examples/bbs/FILES.DAT" "$work/first-day/"
(cd "$work/first-day" && TZ=UTC faketime '1997-11-28 08:15:00' env -u TZ -u QUORLIX_WINDOW_DAYS \
  QUORLIX_HISTORY=history "$reference" KWIX.DAT 20 ADLT >/dev/null)
"$make_example_bbs" 2014 "$work/next-day" --day=2
cp -R "$work/first-day/history" "$work/next-day/"

history=(QUORLIX_HISTORY=history)
arguments="KWIX.DAT 20 ADLT"
compare "$work/next-day" "$arguments" Pelmos.masked PelmosG.masked PelmosW.masked PelmosWG.masked
# The snapshot each run kept of today, unless the local day changed between the runs.
today="not compared: the local day changed between the runs"
for snapshot in "$work/reference/history"/*.snapshot; do
  name=${snapshot##*/}
  [[ ! -f $work/next-day/history/$name && -f $work/other/history/$name ]] || continue
  if ! cmp "$snapshot" "$work/other/history/$name"; then
    echo "quorlix $arguments: the snapshot $name differs" >&2
    exit 1
  fi
  today="the same snapshot of today ($(wc -c <"$snapshot") bytes)"
done
echo "quorlix $arguments on the next day, with the first day's history: same exit status" \
  "($(<"$work/reference/status")), console output ($(wc -c <"$work/reference/console") bytes)," \
  "bulletins ($(sizes Pelmos PelmosG PelmosW PelmosWG) bytes); $today"
