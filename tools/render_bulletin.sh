#!/usr/bin/env bash
# Renders the example BBS's bulletins for the README:
#   docs/pelmosg.png  the colour bulletin PelmosG, drawn by ansilove with the code page
#                     437 font callers saw it in;
#   docs/pelmos.txt   the plain bulletin Pelmos, converted to UTF-8, and its copy in
#                     README.md between the "pelmos.txt begin" and "end" comments;
#   docs/pelmoswg.png the colour window bulletin PelmosWG of the example's second day,
#                     drawn the same way: a run on examples/bbs on 11/28/97 keeps the
#                     first snapshot of the download history, and a run on 11/29/97 on
#                     the next day's filebase (make_example_bbs --day=2), with a window
#                     of one day, lists that day's downloads;
#   docs/pelmosg-web.png  PelmosG as the README's web page recipe makes it (iconv, then
#                     aha) and a browser shows it (chromium, headless), where aha and
#                     chromium are installed.
# Run it whenever the bulletin's look changes, and commit the four files:
#   tools/render_bulletin.sh [BUILD-FOLDER]      (default: build)
# It configures and builds quorlix and make_example_bbs in BUILD-FOLDER when needed, and
# runs quorlix on copies of examples/bbs with TZ unset, so the dates are those of the
# BBS's default zone on any host. The two days' runs see the clock of those days through
# faketime, so PelmosWG comes out the same at every run; of the others only the
# "Bulletin updated:" time stamp differs from one run to the next.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

for tool in ansilove iconv cmake faketime; do
  if ! command -v "$tool" >/dev/null; then
    echo "render_bulletin.sh: $tool is missing; on Debian: sudo apt-get install $tool" >&2
    exit 1
  fi
done

[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target quorlix make_example_bbs >/dev/null
quorlix="$build/src/quorlix"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/bbs/KWIX.DAT" "$root/examples/bbs/FILES.DAT" "$work/"
(cd "$work" && env -u TZ "$quorlix" KWIX.DAT 20 ADLT >/dev/null)

# The window bulletins: the nightly run of each day at 03:15 US Eastern time (08:15 UTC),
# the clock's zone given to faketime alone.
mkdir "$work/window"
cp "$root/examples/bbs/KWIX.DAT" "$root/examples/bbs/FILES.DAT" "$work/window/"
night() {
  (cd "$work/window" && TZ=UTC faketime "$1 08:15:00" env -u TZ QUORLIX_HISTORY=history \
    QUORLIX_WINDOW_DAYS=1 "$quorlix" KWIX.DAT 20 ADLT >/dev/null)
}
night 1997-11-28
"$build/tools/make_example_bbs" 2014 "$work/window" --day=2
night 1997-11-29
if [[ ! -f $work/window/PelmosWG ]]; then
  echo "render_bulletin.sh: the second day's run wrote no PelmosWG" >&2
  exit 1
fi

mkdir -p "$root/docs"
iconv -f CP437 -t UTF-8 "$work/Pelmos" >"$root/docs/pelmos.txt"
ansilove -q -f 80x25 -o "$root/docs/pelmosg.png" "$work/PelmosG"
ansilove -q -f 80x25 -o "$root/docs/pelmoswg.png" "$work/window/PelmosWG"

if command -v aha >/dev/null && command -v chromium >/dev/null; then
  (cd "$work" && iconv -f CP437 -t UTF-8 PelmosG | aha --black --title "Top downloads" >page.html)
  # Its own sandbox needs user namespaces, which root and some containers do not get.
  sandbox=()
  [[ $(id -u) -eq 0 ]] && sandbox=(--no-sandbox)
  chromium --headless "${sandbox[@]}" --disable-gpu --hide-scrollbars --window-size=640,1490 \
    --screenshot="$root/docs/pelmosg-web.png" "file://$work/page.html" >/dev/null 2>&1
else
  echo "render_bulletin.sh: docs/pelmosg-web.png left as it is: it needs aha and chromium" >&2
fi

# The README's copy, without the CRs, in a code block.
awk -v text="$root/docs/pelmos.txt" '
  /<!-- pelmos.txt begin/ {
    print
    print "```text"
    while ((getline line < text) > 0) { sub(/\r$/, "", line); print line }
    print "```"
    copying = 1
    next
  }
  /<!-- pelmos.txt end/ { copying = 0 }
  !copying { print }
' "$root/README.md" >"$work/README.md"
cp "$work/README.md" "$root/README.md"
echo "Wrote docs/pelmosg.png, docs/pelmoswg.png, docs/pelmos.txt and the copy in README.md"
if [[ -f $work/page.html ]]; then echo "Wrote docs/pelmosg-web.png"; fi
