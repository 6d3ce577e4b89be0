#!/bin/sh
# Runs a command in a new network namespace whose only interface is loopback, so that what
# it broadcasts (camera discovery) reaches no other machine. Exits 77, the skip code the
# test is registered with, where such a namespace cannot be made (no privilege for it).
if ! unshare -n true 2>/dev/null; then
    echo "skipped: cannot make a network namespace here (unshare -n needs root or CAP_SYS_ADMIN)"
    exit 77
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
