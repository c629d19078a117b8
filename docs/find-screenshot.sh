#!/usr/bin/env bash
# Takes docs/find-window.png: the built program under Xvfb and a window
# manager, on a program folder of a few memos, the find window open on a
# query typed in hiragana.
# Usage: docs/find-screenshot.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
patapata_install_deps xvfb xauth imagemagick openbox xdotool
build=${1:-build}
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

cp "$build/patapata-note" "$folder/"
mkdir "$folder/memodata"
printf '[EDITOR]\r\nmousepad\r\n[NUMBER]\r\n9\r\n[TITLE]\r\nぱたぱたノート\r\n' | iconv -f UTF-8 -t CP932 >"$folder/memo.ini"
printf '%s\r\n' '作成日	タイトル	フアイル名' '26/12/01	買い物	2.txt' '26/12/08	忘年会の段取り	3.txt' \
    '26/12/10	ﾒﾓ帳の使い方	4.txt' '26/12/15	会議メモ 12/15	5.txt' '26/12/16	パスワード変更の手順	6.txt' \
    '26/12/18	引っ越しの連絡先	7.txt' '26/12/19	年賀状の宛先	8.txt' '26/12/20	読みたい本	9.txt' |
    iconv -f UTF-8 -t CP932 >"$folder/memodata/memo.csv"
# Half of them as Windows writes them (CP932, CR LF), half as Linux editors do.
sjis() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/'; }
printf '買い物\n牛乳\n卵\nメモ用紙\n' | sjis >"$folder/memodata/2.txt"
printf '忘年会の段取り\n\n会場: 駅前の和食店\n幹事: 佐藤さん\n' >"$folder/memodata/3.txt"
printf 'ﾒﾓ帳の使い方\n新規ﾒﾓ作成で書き始める\n' | sjis >"$folder/memodata/4.txt"
printf '会議メモ 12/15\n出席: 田中、鈴木\n' >"$folder/memodata/5.txt"
printf 'パスワード変更の手順\n設定画面を開く\n' | sjis >"$folder/memodata/6.txt"
printf '引っ越しの連絡先\n電気・ガス・水道\n住所変更はめもしておく\n' >"$folder/memodata/7.txt"
printf '年賀状の宛先\n' | sjis >"$folder/memodata/8.txt"
printf '読みたい本\n' >"$folder/memodata/9.txt"

xvfb-run -a -s "-screen 0 1300x560x24" bash -c '
    set -e
    openbox >/dev/null 2>&1 &
    sleep 1
    QT_QPA_PLATFORM=xcb QT_IM_MODULE=none "$1/patapata-note" 2>/dev/null &
    pid=$!
    sleep 2
    xdotool search --sync --name "ぱたぱたノート" windowactivate --sync
    xdotool key ctrl+f
    sleep 1
    xdotool type --delay 80 "めも"
    sleep 1
    xdotool key Down
    sleep 1
    import -window root "$1/shot.png"
    kill $pid' _ "$folder"
convert "$folder/shot.png" -trim +repage docs/find-window.png
echo "docs/find-window.png written"
