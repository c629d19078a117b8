#!/usr/bin/env bash
# Runs the start-up benchmark of a built tree on the offscreen platform and
# under Xvfb, and the one with memo files on disk. Usage: bench/startup/run.sh [build-dir] [runs]
set -uo pipefail
cd "$(dirname "$0")/../.."
. scripts/deps.sh
patapata_install_deps xvfb xauth
build=${1:-build}
runs=${2:-15}
bench="$build/bench/startup/bench_startup"
QT_QPA_PLATFORM=offscreen "$bench" "$runs"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bench" "$runs"
# With a memo file on disk for every entry, against a bare window with one
# QTableView: on every core, then on two.
files="$build/bench/startup/bench_startup_files"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$files"
xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb taskset -c 0,1 "$files"
