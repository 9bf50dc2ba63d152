#!/usr/bin/env bash
# Runs a program of the Windows cross build under wine: run-under-wine.sh PREFIX PROGRAM
# [ARGUMENT...]. This is the build's CMAKE_CROSSCOMPILING_EMULATOR, so every test and
# every tool of that build starts here.
#
# Console programs run headless and quiet. Each build folder has a wine prefix of its own
# (made on first use, about 4 s). The wine server is kept running between runs: starting
# it for every run is slow, and the helper processes wine starts with a new server would
# inherit the caller's output pipes and hold them open long after the program ended, so
# that ctest waits for them. A fresh server therefore gets one throwaway run first, with
# its output sent nowhere, which starts those helpers away from the caller's pipes.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 WINE-PREFIX PROGRAM [ARGUMENT...]" >&2
  exit 2
fi
prefix="$1"
shift
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
# Wine maps Windows file names to host names through the locale's character set, and in
# the POSIX locale (a minimal system's, with no LANG) it cannot map a name past ASCII.
# It also takes the Windows code pages from the locale. So every run gets the same UTF-8
# locale, the one every glibc system has, whatever the caller's.
export LC_ALL=C.UTF-8
unset LANGUAGE

mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd -P)"
{
  # One caller at a time sets the server up; the rest wait here for it. The server and
  # the helpers must not inherit the lock, or they would hold it for as long as they run.
  flock 9
  # Wine reaches every file through the prefix's path: Z:/tmp/x is opened as
  # PREFIX/dosdevices/z:/tmp/x, and the host refuses a path past its limit (4,096 bytes
  # on Linux) however short the file's own. So wine gets the prefix through a short link
  # in a folder of the temporary folder that only this user can write, and the tests'
  # long paths fit wherever the build folder lies. That folder is trusted only as this
  # user's own real folder of mode 0700: in one that others may write, another user
  # could put a folder of theirs where the link goes, and ln would then make the link
  # inside it, leaving wine a path that breaks every run or leads to their prefix.
  links="${TMPDIR:-/tmp}/quorlix-wine-$(id -u)"
  export WINEPREFIX="$prefix"
  mkdir -p -m 700 "$links" 2>/dev/null || true
  if [[ $(stat -c '%u %a %F' -- "$links" 2>/dev/null) == "$(id -u) 700 directory" ]]; then
    link="$links/$(printf '%s' "$prefix" | cksum | cut -d ' ' -f 1)"
    [[ $(readlink "$link" 2>/dev/null) == "$prefix" ]] || ln -sfn "$prefix" "$link"
    WINEPREFIX="$link"
  else
    echo "$0: $links is not a folder of this user's with mode 0700; wine gets the" \
      "build folder's own path, and a test's longest paths may not fit" >&2
  fi
  # Exits 0 only when it started a new server, which stays up 5 minutes after its last
  # program ends.
  if wineserver -p300 2>/dev/null 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$prefix.lock"

exec wine "$@"
