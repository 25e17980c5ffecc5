#!/bin/sh
# Runs a command with a /dev/shm of its own: in a private mount namespace with a
# fresh tmpfs there, where that can be had (as root, with unshare); otherwise as
# it is. Servers and clients the command starts then share no memory segment with
# any other program of the machine.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && unshare -m true 2>/dev/null; then
  exec unshare -m --propagation private sh -c 'mount -t tmpfs -o mode=1777 tmpfs /dev/shm && exec "$@"' private-shm "$@"
fi
exec "$@"
