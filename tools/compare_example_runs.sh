#!/usr/bin/env bash
# Runs two builds of quorlix on the example BBS and compares what they write, byte for
# byte: the console output, the exit status and both bulletins. A build for another
# machine, started through its emulator, must write what the host's own build writes.
#   tools/compare_example_runs.sh REFERENCE -- COMMAND...
# REFERENCE is the host build's quorlix; COMMAND starts the other one, for example
#   tools/compare_example_runs.sh build-ci/src/quorlix -- \
#     qemu-aarch64 -L /usr/aarch64-linux-gnu build-arm64/src/quorlix
# Each run happens in its own copy of examples/bbs with TZ unset. The bulletins' time
# stamp ("Bulletin updated: ...") is the one thing that may differ, so it is masked.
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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run in a fresh folder: console output in console, exit status in status.
run() {
  local folder=$1
  shift
  mkdir -p "$folder"
  cp "$root/examples/bbs/KWIX.DAT" "$root/examples/bbs/FILES.DAT" "$folder/"
  local status=0
  (cd "$folder" && env -u TZ "$@" >console) || status=$?
  echo "$status" >"$folder/status"
  for bulletin in Pelmos PelmosG; do
    [[ -f $folder/$bulletin ]] || continue
    LC_ALL=C sed -E 's/(Bulletin updated: )[A-Za-z]{3} [A-Za-z]{3} [ 0-9]{2} [0-9:]{8} [0-9]{4}/\1(time stamp)/' \
      "$folder/$bulletin" >"$folder/$bulletin.masked"
    if ! grep -q '(time stamp)' "$folder/$bulletin.masked"; then
      echo "$bulletin written by $*: no time stamp found to mask" >&2
      exit 1
    fi
  done
}

failed=0
# The README's example, then every file the example's filebase ranks.
for arguments in "KWIX.DAT 20 ADLT" "KWIX.DAT 5000"; do
  read -r -a words <<<"$arguments"
  run "$work/reference" "$reference" "${words[@]}"
  run "$work/other" "${other[@]}" "${words[@]}"
  for file in status console Pelmos.masked PelmosG.masked; do
    if ! cmp "$work/reference/$file" "$work/other/$file"; then
      echo "quorlix $arguments: $file differs (reference first):" >&2
      diff <(cat -v "$work/reference/$file") <(cat -v "$work/other/$file") | head -n 20 >&2 || true
      failed=1
    fi
  done
  ((failed == 0)) || exit 1
  echo "quorlix $arguments: same exit status ($(<"$work/reference/status")), console output" \
    "($(wc -c <"$work/reference/console") bytes) and bulletins" \
    "($(wc -c <"$work/reference/Pelmos") and $(wc -c <"$work/reference/PelmosG") bytes)"
  rm -rf "$work/reference" "$work/other"
done
