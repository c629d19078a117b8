#!/usr/bin/env bash
# Runs the find benchmark of a built tree against grep and ripgrep, on every
# core and on two, then the find window the same way.
# Usage: bench/find/run.sh [build-dir] [rounds]
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
patapata_install_deps ripgrep
build=${1:-build}
rounds=${2:-5}
bench="$build/bench/find/bench_find"
echo "== every core"
"$bench" "$build/bench/find/find-corpus" "$rounds"
echo "== two cores (taskset -c 0,1)"
taskset -c 0,1 "$bench" "$build/bench/find/find-corpus" "$rounds"
window="$build/bench/find/bench_find_window"
if [ -x "$window" ]; then
    echo "== the find window, every core"
    "$window" "$build/bench/find/find-corpus" "$rounds"
    echo "== the find window, two cores (taskset -c 0,1)"
    taskset -c 0,1 "$window" "$build/bench/find/find-corpus" "$rounds"
fi
