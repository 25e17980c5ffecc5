#!/bin/sh
# private-shm.sh COMMAND [ARG...]: runs COMMAND with a /dev/shm of its own.
#
# JACK keeps its sockets, its registry of servers, its semaphores and its
# metadata database under /dev/shm. A test that runs its JACK server here, in
# a mount namespace of its own with an empty tmpfs on /dev/shm, shares none of
# that with other tests or with other programs of the machine: a server or
# client that died in one test cannot stall the next. TABRINE_PRIVATE_SHM=1
# tells the test it has its own /dev/shm (sim::JackServer then needs neither
# its machine-wide lock nor its fixed server name).
#
# It needs root (as in CI) and unshare (util-linux). Otherwise, or when
# TABRINE_NO_PRIVATE_SHM is set, COMMAND runs as it is, on the machine's
# /dev/shm.
#
# private-shm.sh --check: exit status 0 when a private /dev/shm can be had.
set -u

usable() {
  [ -z "${TABRINE_NO_PRIVATE_SHM:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 &&
    unshare --mount --propagation private sh -c 'mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm' \
      >/dev/null 2>&1
}

if [ "${1:-}" = --check ]; then
  usable
  exit
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND [ARG...] | --check" >&2
  exit 2
fi
if usable; then
  exec unshare --mount --propagation private sh -c '
    if mount -t tmpfs -o mode=1777,nosuid,nodev tabrine-shm /dev/shm; then
      export TABRINE_PRIVATE_SHM=1
    else
      unset TABRINE_PRIVATE_SHM
      echo "private-shm.sh: no tmpfs on /dev/shm; running on the machine'"'"'s /dev/shm" >&2
    fi
    exec "$@"' sh "$@"
fi
unset TABRINE_PRIVATE_SHM
exec "$@"
