#!/usr/bin/env bash
# Takes docs/main-window.png: the built program under Xvfb on a program folder
# holding a few memos, with one of them selected.
# Usage: docs/screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
patapata_install_deps xvfb xauth imagemagick python3
build=${1:-build}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

cp "$build/patapata-note" "$folder/"
mkdir "$folder/memodata"
printf '[EDITOR]\r\nmousepad\r\n[NUMBER]\r\n5\r\n[TITLE]\r\nぱたぱたノート\r\n' | iconv -f UTF-8 -t CP932 >"$folder/memo.ini"
printf '作成日\tタイトル\tフアイル名\r\n26/12/01\t買い物\t2.txt\r\n26/12/08\t忘年会の段取り\t3.txt\r\n26/12/19\t年賀状の宛先\t4.txt\r\n26/12/20\t読みたい本\t5.txt\r\n' |
    iconv -f UTF-8 -t CP932 >"$folder/memodata/memo.csv"
printf '買い物\n牛乳\n卵\n' >"$folder/memodata/2.txt"
printf '忘年会の段取り\n\n会場: 駅前の和食店\n日時: 12月27日 19時から\n会費: 4000円\n幹事: 佐藤さん\n' >"$folder/memodata/3.txt"
printf '年賀状の宛先\n' >"$folder/memodata/4.txt"
printf '読みたい本\n' >"$folder/memodata/5.txt"

# Clicks at one point of the screen through the XTest extension.
cat >"$folder/click.py" <<'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = ctypes.c_void_p(x11.XOpenDisplay(None))
xtst.XTestFakeMotionEvent(d, -1, int(sys.argv[1]), int(sys.argv[2]), 0)
xtst.XTestFakeButtonEvent(d, 1, 1, 0)
xtst.XTestFakeButtonEvent(d, 1, 0, 0)
x11.XFlush(d)
x11.XCloseDisplay(d)
PY

xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -e
    QT_QPA_PLATFORM=xcb "$1/patapata-note" 2>/dev/null &
    pid=$!
    sleep 2
    python3 "$1/click.py" 120 150
    sleep 1
    import -window root "$1/shot.png"
    kill $pid' _ "$folder"
# No window manager runs under Xvfb: the shot is the window itself on black.
convert "$folder/shot.png" -trim +repage docs/main-window.png
echo "docs/main-window.png written"
