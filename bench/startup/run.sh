#!/usr/bin/env bash
# Runs the start-up benchmark of a built tree on the offscreen platform and
# under Xvfb. Usage: bench/startup/run.sh [build-dir] [runs]
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
patapata_install_deps xvfb xauth
build=${1:-build}
runs=${2:-15}
bench="$build/bench/startup/bench_startup"
QT_QPA_PLATFORM=offscreen "$bench" "$runs"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bench" "$runs"
