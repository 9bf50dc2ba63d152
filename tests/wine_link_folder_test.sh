#!/usr/bin/env bash
# run_under_wine.sh hands wine its prefix through a link in a folder of the temporary
# folder, which others can write. It must trust that folder only as this user's own real
# folder of mode 0700, and otherwise give wine the prefix's own path, saying why.
#   wine_link_folder_test.sh RUN-UNDER-WINE PREFIX
set -euo pipefail

run_under_wine=$1
mkdir -p "$2"
prefix=$(cd "$2" && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
links="$work/quorlix-wine-$(id -u)"
failed=0  # failures so far

fail() {
  echo "FAILED: $1" >&2
  failed=$((failed + 1))
}

# The WINEPREFIX that a program under wine gets, with the links' folder in $work; what
# the script said on standard error goes to $work/said. The program writes it in the
# ANSI code page, so only its ASCII part ($work's) can be compared.
prefix_seen() {
  TMPDIR=$work "$run_under_wine" "$prefix" cmd /c echo %WINEPREFIX% 2>"$work/said" | tr -d '\r'
}

# A folder the script must not trust: wine gets a path outside it (the prefix's own), the
# script says why, and nothing is put in the folder.
refused() {
  local name=$1 folder=$2
  local seen
  seen=$(prefix_seen)
  local failed_before=$failed
  seen=$(prefix_seen)
  [[ -n $seen && $seen != "$work"/* ]] || fail "$name: wine got $seen, not the prefix itself"
  grep -q 'mode 0700' "$work/said" || fail "$name: no word of why: $(cat "$work/said")"
  [[ -z $(ls -A "$folder") ]] || fail "$name: the script put $(ls -A "$folder") in $folder"
  ((failed > failed_before)) || echo "$name: refused"
}

# Made afresh, the folder is trusted: wine gets the link in it, which leads to the prefix.
seen=$(prefix_seen)
if [[ $seen != "$links"/* || $(readlink "$seen") != "$prefix" ]]; then
  fail "a folder made afresh: wine got $seen, not a link in $links to $prefix"
fi
[[ $(stat -c '%a' "$links") == 700 ]] || fail "the folder was made with mode $(stat -c '%a' "$links")"
((failed > 0)) || echo "a folder made afresh: trusted"

for mode in 777 770 755; do
  rm -rf "$links"
  mkdir -m "$mode" "$links"
  refused "a folder of this user's with mode $mode" "$links"
done

rm -rf "$links"
mkdir -m 700 "$work/elsewhere"
ln -s "$work/elsewhere" "$links"
refused "a link to a folder of mode 0700" "$work/elsewhere"

rm -rf "$links" "$work/elsewhere"
mkdir -m 700 "$links"
if chown 65534 "$links" 2>/dev/null; then
  refused "another user's folder of mode 0700" "$links"
else
  echo "another user's folder: not tried, this user cannot give a folder away (root can)"
fi

((failed == 0))
