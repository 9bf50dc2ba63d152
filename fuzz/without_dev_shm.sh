#!/bin/sh
# Runs PROGRAM [ARGUMENT...] where /dev/shm exists but cannot be written: in a mount
# namespace of its own, over a read-only file system, which stops root too. Exits 77 (a
# skip), saying why in the test's log, where this user may not make such a namespace (a
# chroot, whose root is no mount point, refuses it) or the namespace cannot stop writes.

# A skip as the test log shows every skip: "...: Skipped", then the reason.
skip() {
  printf '%s: Skipped\n%s\n' "$0" "$1"
  exit 77
}

# The second part, run again inside the namespace.
if [ "${1-}" = --in-namespace ]; then
  shift
  refusal=$(mount -t tmpfs -o ro tmpfs /dev/shm 2>&1) ||
    skip "no read-only file system can be mounted on /dev/shm here: $refusal"
  if touch /dev/shm/probe 2>/dev/null; then
    skip "/dev/shm mounted read-only can still be written here"
  fi
  exec "$@"
fi

refusal=$(unshare --mount --propagation private true 2>&1) ||
  skip "this user may make no mount namespace of its own: $refusal"
exec unshare --mount --propagation private "$0" --in-namespace "$@"
