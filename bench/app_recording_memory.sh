#!/usr/bin/env bash
# The whole application's memory while it records: the built cobrune, in
# folders of its own, records the display (1920x1080 at 60 fps) with the
# microphone and system audio from its capture bar (the Display chip, then
# Return on the display picker; its settings the defaults otherwise) while a
# tone plays into both sinks and an xterm scrolls text over the desktop; the take lasts the given seconds and
# ends with SIGTERM (the application stops and saves it before it quits).
# Per run: the wait from the countdown's end to the capture's start (the
# log's times of "begin_recording: mic=" and "live ready"), the process's
# peak RSS (VmHWM) before the take and at its end,
# CPU seconds of all its threads during the take and per frame, and the frames
# the movie holds; medians and ranges of the runs, with the load of each.
# The runs share one cache folder: a take before them, reported apart, is
# the first on the machine (the encoder's codec trial runs in it); it lasts
# 30 s at most.
# With "hog" as the fourth argument, every take (the first one too) runs
# beside a CPU hog of one stress-ng worker per core started from this
# script's session, the application's own, as a user's build next to a take
# runs (with the kernel's autogroup, its workers then take their CPU from the
# application's threads).
# Needs DISPLAY (1920x1080, with a window manager), PULSE_SERVER with the
# sinks "cobrune_test" (default output) and "cobrune_mic" (whose monitor is
# the default input), as scripts/test sets them up, and xdotool, xterm, ffmpeg.
#   bench/app_recording_memory.sh [seconds, default 30] [runs, default 3] [build folder, default build] [hog]
set -euo pipefail
seconds=${1:-30}
runs=${2:-3}
build=$(cd "${3:-build}" && pwd)
hog=${4:-}
[[ -z $hog || $hog == hog ]] || { echo "the fourth argument is \"hog\" or nothing" >&2; exit 2; }
[[ -z $hog ]] || command -v stress-ng >/dev/null || { echo "the hog needs stress-ng" >&2; exit 2; }
cobrune=$build/bin/cobrune
defaults=$(cd "$(dirname "$0")/.." && pwd)/libs/model/settings/tests/data/default_settings.json
[[ -x $cobrune ]] || { echo "no $cobrune: build first" >&2; exit 2; }
[[ -n ${DISPLAY:-} && -n ${PULSE_SERVER:-} ]] || { echo "needs DISPLAY and PULSE_SERVER" >&2; exit 2; }

work=$(mktemp -d /tmp/pivra-app-memory-XXXXXX)
children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A quiet tone into both sinks for the whole bench.
for sink in cobrune_test cobrune_mic; do
  ffmpeg -v error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" -t $((runs * (seconds + 60))) \
    -ac 2 -f s16le - | pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device=$sink &
  children+=($!)
done
# Something on the screen that changes every frame.
xterm -fa Monospace -geometry 200x60+0+0 -e sh -c 'while :; do ls -lR /usr/share/doc; done' &
children+=($!)

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
median_range() {  # median (min-max) of the arguments
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}

waits=() peaks=() cpus=() per_frame=() frames_all=() loads=()
mkdir -p "$work/cache"
for run in $(seq 0 "$runs"); do
  root=$work/run$run
  for folder in home data config/cobrune state runtime; do mkdir -p "$root/$folder"; done
  chmod 700 "$root/runtime"
  # The default settings, with the microphone and system audio on, English, and a log to wait on.
  python3 - "$defaults" "$root/config/cobrune/settings.json" "$root/home/Recordings" <<'EOF'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["general"].update(locale="en-US", permissions_prompted=True)
settings["recording"].update(mic=True, sys_audio=True, sys_audio_mode="all_apps")
settings["advanced"].update(verbose_log=True, recordings_folder=sys.argv[3])
json.dump(settings, open(sys.argv[2], "w"))
EOF
  mkdir -p "$root/home/Recordings"
  log=$root/cobrune.log
  env -i HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_STATE_HOME="$root/state" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$root/runtime" PATH=/usr/local/bin:/usr/bin:/bin \
    DISPLAY="$DISPLAY" PULSE_SERVER="$PULSE_SERVER" XDG_SESSION_TYPE=x11 "$cobrune" 2>"$log" &
  app=$!
  wait_line() {  # wait_line <text> <seconds>
    for _ in $(seq $(($2 * 20))); do grep -q "$1" "$log" && return 0; sleep 0.05; done
    echo "run $run: no \"$1\" in the log" >&2
    tail -20 "$log" >&2
    return 1
  }
  wait_line "spawn_capture_control_bar: guides synced" 60
  sleep 1  # the bar narrows once the devices it offers are known
  bar=$(xdotool search --onlyvisible --pid "$app" | head -1)
  eval "$(xdotool getwindowgeometry --shell "$bar")"
  # The Display chip leads the bar, after its close button.
  xdotool mousemove $((X + 118)) $((Y + HEIGHT / 2)) click 1
  sleep 1
  if [[ -n $hog ]]; then
    stress-ng --cpu "$(nproc)" --quiet &
    hog_pid=$!
    children+=("$hog_pid")
  fi
  xdotool key Return
  wait_line "begin_recording: live ready" 60
  before_kb=$(status_kb "$app" VmHWM)
  t0=$(cpu_ticks "$app")
  take_seconds=$seconds
  ((run == 0 && take_seconds > 30)) && take_seconds=30  # the first take is for its codec trial
  sleep "$take_seconds"
  t1=$(cpu_ticks "$app")
  peak_kb=$(status_kb "$app" VmHWM)
  load=$(cut -d' ' -f1 /proc/loadavg)
  kill -TERM "$app"
  wait "$app" || true
  if [[ -n $hog ]]; then kill -INT "$hog_pid" 2>/dev/null || true; wait "$hog_pid" 2>/dev/null || true; fi
  take=$(ls -d "$root"/home/Recordings/*.cobrune | head -1)
  frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 \
    "$take/screen.mov")
  cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$clock_ticks" 'BEGIN {printf "%.2f", (b - a) / hz}')
  ms=$(awk -v c="$cpu" -v f="$frames" 'BEGIN {printf "%.2f", f ? c * 1000 / f : 0}')
  peak=$((peak_kb / 1024))
  # The log's lines begin "[pivra +12.345s]".
  wait_ms=$(awk '/begin_recording: mic=/ {gsub(/[^0-9.]/, "", $2); t0 = $2} /begin_recording: live ready/ {gsub(/[^0-9.]/, "", $2); printf "%.0f", ($2 - t0) * 1000}' "$log")
  # A slow start shows where its time went.
  if ((wait_ms > 300)); then sed -n '/begin_recording: mic=/,/begin_recording: live ready/p' "$log" >&2; fi
  name="run $run"
  [[ $run == 0 ]] && name="first take on this machine"
  echo "$name (load $load): start ${wait_ms} ms after the countdown, peak RSS ${peak} MiB (before the take $((before_kb / 1024)) MiB), CPU ${cpu} s, " \
    "frames $frames ($ms ms a frame)"
  [[ $run == 0 ]] && continue
  waits+=("$wait_ms") peaks+=("$peak") cpus+=("$cpu") per_frame+=("$ms") frames_all+=("$frames") loads+=("$load")
done
echo "medians (ranges) of $runs runs${hog:+ beside a same-session CPU hog}: start $(median_range "${waits[@]}") ms after the countdown, peak RSS $(median_range "${peaks[@]}") MiB, CPU $(median_range "${cpus[@]}") s," \
  "$(median_range "${per_frame[@]}") ms a frame, frames $(median_range "${frames_all[@]}"), load $(median_range "${loads[@]}")"
