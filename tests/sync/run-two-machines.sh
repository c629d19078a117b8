#!/usr/bin/env bash
# Two machines keep one catalogue in step through two Syncthing instances on
# this machine (tests/sync/machines.py says how). Installs Debian's syncthing
# when it is missing. Usage:
#   tests/sync/run-two-machines.sh [build-dir] [--seconds S] [--only NAME,...]
#                                  [--report-only NAME,...] [--keep] [-v]
# The build folder holds tests/sync/sync_driver (default: build).
set -euo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
patapata_install_deps syncthing python3
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
    build=$1
    shift
fi
# Bounded as a whole: the engines' waits are bounded one by one below it.
exec timeout --signal=TERM --kill-after=30 600 python3 tests/sync/machines.py \
    "$build/tests/sync/sync_driver" --machines 2 "$@"
