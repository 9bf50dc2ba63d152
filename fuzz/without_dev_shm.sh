#!/bin/sh
# Runs PROGRAM [ARGUMENT...] where /dev/shm exists but cannot be written: in a mount
# namespace of its own, over a read-only file system, which stops root too. Exits 77 (a
# skip) where this user may not make such a namespace.
unshare --mount --propagation private true 2>/dev/null || exit 77
exec unshare --mount --propagation private sh -c '
  mount -t tmpfs -o ro tmpfs /dev/shm 2>/dev/null || exit 77
  if touch /dev/shm/probe 2>/dev/null; then exit 77; fi
  exec "$@"' sh "$@"
