#!/usr/bin/env bash
# Records the region GIF bench's real takes from the X display: 800x600 at
# 15 fps for 10 s, raw BGRA, as PIVRA_GIF_BENCH_TAKE reads them.
#   bench/region_takes.sh <folder>   (needs DISPLAY with a window manager, xterm, xdotool, ffmpeg)
set -euo pipefail
out=${1:?folder}
mkdir -p "$out"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
grab() {  # name
  ffmpeg -v error -y -f x11grab -video_size 800x600 -framerate 15 -i "$DISPLAY+0,0" -t 10 \
    -f rawvideo -pix_fmt bgra "$out/$1.bgra"
}
export LESSHISTFILE=-
unset LESS

# Two terminals: top on black, a coloured listing scrolling on white.
xterm -fa Monospace -fs 10 -bg black -fg grey85 -geometry 56x40+0+0 -e top -d 0.5 & pids+=($!)
xterm -fa Monospace -fs 10 -bg white -fg black -geometry 56x40+400+0 -e sh -c \
  'ls -lR --color=always /usr/share | while IFS= read -r l; do printf "%s\n" "$l"; sleep 0.03; done' & pids+=($!)
sleep 3
grab terminals
cleanup; pids=()

# A pager over changelogs, a page every half second.
text=$out/changelogs.txt
zcat /usr/share/doc/*/changelog.Debian.gz 2>/dev/null | head -3000 >"$text" || true
xterm -fa Monospace -fs 10 -geometry 112x40+0+0 -e less "$text" & pids+=($!)
sleep 3
win=$(xdotool search --pid "${pids[0]}" | tail -1)
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
( for i in $(seq 1 24); do sleep 0.4; xdotool key space; done ) & pids+=($!)
grab pager
