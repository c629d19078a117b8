#!/usr/bin/env bash
# Three machines keep one catalogue in step through three Syncthing instances
# on this machine, each knowing both others (tests/sync/machines.py says how):
# apart, connected for two minutes, one machine's links paused and resumed,
# one machine's clock ahead; about six minutes. Installs Debian's syncthing
# when it is missing. Usage:
#   tests/sync/run-three-machines.sh [build-dir] [--seconds S] [--long] [--only NAME,...]
#                                    [--report-only NAME,...] [--keep] [-v]
# --long (or PATAPATA_SYNC_LONG=1): only the ten-minute connected run.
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
bound=900
case " $* ${PATAPATA_SYNC_LONG:-} " in
*" --long "* | *" 1 "*) bound=1500 ;;
esac
# Bounded as a whole: the engines' waits are bounded one by one below it.
exec timeout --signal=TERM --kill-after=30 "$bound" python3 tests/sync/machines.py \
    "$build/tests/sync/sync_driver" --machines 3 "$@"
