#!/usr/bin/env bash
# Renders the example BBS's bulletins for the README:
#   docs/pelmosg.png  the colour bulletin PelmosG, drawn by ansilove with the code page
#                     437 font callers saw it in;
#   docs/pelmos.txt   the plain bulletin Pelmos, converted to UTF-8, and its copy in
#                     README.md between the "pelmos.txt begin" and "end" comments;
#   docs/pelmosg-web.png  PelmosG as the README's web page recipe makes it (iconv, then
#                     aha) and a browser shows it (chromium, headless), where aha and
#                     chromium are installed.
# Run it whenever the bulletin's look changes, and commit the three files:
#   tools/render_bulletin.sh [BUILD-FOLDER]      (default: build)
# It configures and builds quorlix in BUILD-FOLDER when needed, and runs it on a copy of
# examples/bbs with TZ unset, so the dates are those of the BBS's default zone on any
# host. Only the "Bulletin updated:" time stamp differs from one run to the next.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")

for tool in ansilove iconv cmake; do
  if ! command -v "$tool" >/dev/null; then
    echo "render_bulletin.sh: $tool is missing; on Debian: sudo apt-get install $tool" >&2
    exit 1
  fi
done

[[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target quorlix >/dev/null
quorlix="$build/src/quorlix"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/bbs/KWIX.DAT" "$root/examples/bbs/FILES.DAT" "$work/"
(cd "$work" && env -u TZ "$quorlix" KWIX.DAT 20 ADLT >/dev/null)

mkdir -p "$root/docs"
iconv -f CP437 -t UTF-8 "$work/Pelmos" >"$root/docs/pelmos.txt"
ansilove -q -f 80x25 -o "$root/docs/pelmosg.png" "$work/PelmosG"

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
echo "Wrote docs/pelmosg.png, docs/pelmos.txt and the copy in README.md"
if [[ -f $work/page.html ]]; then echo "Wrote docs/pelmosg-web.png"; fi
