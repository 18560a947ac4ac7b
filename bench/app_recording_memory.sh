#!/usr/bin/env bash
# The whole application's memory while it records: the built cobrune, in
# folders of its own, records the display (1920x1080 at 60 fps) with the
# microphone and system audio from its capture bar (the Display chip, then
# Return on the display picker; its settings the defaults otherwise) while a
# tone plays into both sinks and an xterm scrolls text over the desktop.
# Each run is one process that makes the given number of takes (one by
# default) of the given seconds. Between two takes the stop chord ends the
# take, the editor opens on it, plays it for two seconds and is closed
# (Ctrl+W), as someone who records often works; the last take ends with
# SIGTERM (the application stops and saves it before it quits).
# Per take: the wait from the countdown's end to the capture's start (the
# log's times of "begin_recording: mic=" and "live ready"), the process's
# resident memory (anonymous, of files, shared) and its threads before the
# take (once the process has been idle 12 s), its memory every minute of the take, how far the RSS of
# a later minute rose above the first minute's (a take's memory is flat after
# its first seconds), its peak RSS (VmHWM, reset before each take), CPU
# seconds of all its threads during the take and per frame (both with those
# of the take's screen movie process, from its last log line), the frames the movie holds and those the encoder
# dropped as busy (the rest of the 60 a second the capture missed); per run
# with several takes, the memory and threads before the last take against
# those before the first and the second; medians and ranges of the runs,
# with the load of each.
# The runs share one cache folder: a take before them, reported apart, is
# the first on the machine (the encoder's codec trial runs in it); it lasts
# 30 s at most.
# With "hog" as the fourth argument, every take (the first one too) runs
# beside a CPU hog of one stress-ng worker per core started from this
# script's session, the application's own, as a user's build next to a take
# runs (with the kernel's autogroup, its workers then take their CPU from the
# application's threads); with "hog-own", beside the same hog in a session of
# its own (another program's load: the machine's load rises by its workers).
# PIVRA_BENCH_HOG_WORKERS=<n> gives the hog n workers in place of one per core.
# Each take also reports the screen capture's summary of its ticks (how late
# they woke, the X round trips, the grid moments passed over), from the log.
# Needs DISPLAY (1920x1080, with a window manager), PULSE_SERVER with the
# sinks "cobrune_test" (default output) and "cobrune_mic" (whose monitor is
# the default input), as scripts/test sets them up, and xdotool, xterm, ffmpeg.
# With PIVRA_BENCH_PEER=ffmpeg, ffmpeg records the same display beside each
# take (x11grab at 60 fps, libx264 ultrafast, both sinks' monitors as PCM),
# started in the application's session (in the hog's own with "hog-own": the
# peer meets the hog as the application does), and each take reports both
# sides' frames and largest frame gap (of the movie's frame times).
# With PIVRA_CAPTURE_TICKS=<file>, each run's process writes every tick of its
# screen capture to <file>.<run> (capture/x11/tick_record.h).
# With PIVRA_BENCH_KEEP_TAKE=<folder>, the last take's bundle is moved into that
# folder before the bench's own are removed: a real take for the export benches.
#   bench/app_recording_memory.sh [seconds, default 30] [runs, default 3] [build folder, default build] [hog, hog-own or "-"] [takes a run, default 1]
set -euo pipefail
seconds=${1:-30}
runs=${2:-3}
build=$(cd "${3:-build}" && pwd)
hog=${4:-}
[[ $hog == - ]] && hog=
takes=${5:-1}
[[ -z $hog || $hog == hog || $hog == hog-own ]] || { echo "the fourth argument is \"hog\", \"hog-own\", \"-\" or nothing" >&2; exit 2; }
[[ -z $hog ]] || command -v stress-ng >/dev/null || { echo "the hog needs stress-ng" >&2; exit 2; }
((takes >= 1)) || { echo "takes a run: at least 1" >&2; exit 2; }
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
  ffmpeg -v error -re -f lavfi -i "sine=frequency=440:sample_rate=48000" -t $((runs * takes * (seconds + 60) + 120)) \
    -ac 2 -f s16le - | pacat --playback --raw --format=s16le --rate=48000 --channels=2 --device=$sink &
  children+=($!)
done
# Something on the screen that changes every frame.
xterm -fa Monospace -geometry 200x60+0+0 -e sh -c 'while :; do ls -lR /usr/share/doc; done' &
children+=($!)

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
status_kb() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
mib() { echo $(($1 / 1024)); }
thread_count() { ls "/proc/$1/task" | wc -l; }
# The threads by name, Qt's own pool left out (its threads end by themselves after 30 s idle).
thread_names() {
  cat /proc/"$1"/task/*/comm 2>/dev/null | grep -v '^Thread (pooled)$' | sort | uniq -c | awk '{printf "%s%s:%s", (NR > 1 ? " " : ""), $2, $1}'
}
median_range() {  # median (min-max) of the arguments
  printf '%s\n' "$@" | sort -g | awk '{v[NR] = $1} END {printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR]}'
}

peer_ratio=() our_gaps=() peer_gaps=()
waits=() peaks=() growths=() cpus=() per_frame=() frames_all=() drops_all=() missed_all=() loads=()
first_rss=() first_anon=() second_rss=() last_rss=() last_anon=() last_minus_first=() last_minus_second=()
mkdir -p "$work/cache"
for run in $(seq 0 "$runs"); do
  root=$work/run$run
  for folder in home data config/cobrune state runtime; do mkdir -p "$root/$folder"; done
  chmod 700 "$root/runtime"
  # The default settings, with the microphone and system audio on, English, the editor after a take, and a log to wait on.
  python3 - "$defaults" "$root/config/cobrune/settings.json" "$root/home/Recordings" <<'EOF'
import json, sys
settings = json.load(open(sys.argv[1]))
settings["general"].update(locale="en-US", permissions_prompted=True)
settings["recording"].update(mic=True, sys_audio=True, sys_audio_mode="all_apps")
settings["advanced"].update(verbose_log=True, recordings_folder=sys.argv[3])
# A stopped take opens the editor (not the quick-export card), as the takes between two need.
settings["quick_export"].update(show_widget_after_record=False)
json.dump(settings, open(sys.argv[2], "w"))
EOF
  mkdir -p "$root/home/Recordings"
  log=$root/cobrune.log
  env -i HOME="$root/home" XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_STATE_HOME="$root/state" \
    XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$root/runtime" PATH=/usr/local/bin:/usr/bin:/bin \
    DISPLAY="$DISPLAY" PULSE_SERVER="$PULSE_SERVER" XDG_SESSION_TYPE=x11 \
    ${PIVRA_CAPTURE_TICKS:+PIVRA_CAPTURE_TICKS="$PIVRA_CAPTURE_TICKS.$run"} "$cobrune" 2>"$log" &
  app=$!
  count() { grep -c "$1" "$log" || true; }
  wait_line() {  # wait_line <text> <how many such lines> <seconds>
    for _ in $(seq $(($3 * 20))); do (($(count "$1") >= $2)) && return 0; sleep 0.05; done
    echo "run $run: no \"$1\" (#$2) in the log" >&2
    tail -20 "$log" >&2
    return 1
  }
  if [[ -n $hog ]]; then
    workers=${PIVRA_BENCH_HOG_WORKERS:-$(nproc)}
    if [[ $hog == hog-own ]]; then setsid stress-ng --cpu "$workers" --quiet & else stress-ng --cpu "$workers" --quiet & fi
    hog_pid=$!
    children+=("$hog_pid")
  fi
  take_count=$takes
  ((run == 0)) && take_count=1
  for take in $(seq 1 "$take_count"); do
    wait_line "spawn_capture_control_bar: guides synced" "$take" 60
    # Idle, as between two takes: the bar narrows once the devices it offers
    # are known, what a closed editor let go is gone, the shared segment of
    # the picker's still goes 5 s after it and the pool's threads that a take
    # or an editor started end after 10 s idle.
    sleep 12
    rss_before=$(status_kb "$app" VmRSS) anon_before=$(status_kb "$app" RssAnon)
    file_before=$(status_kb "$app" RssFile) shmem_before=$(status_kb "$app" RssShmem)
    threads_before=$(thread_count "$app") names_before=$(thread_names "$app")
    bar=
    for window in $(xdotool search --onlyvisible --pid "$app"); do
      eval "$(xdotool getwindowgeometry --shell "$window")"
      if ((HEIGHT < 100 && WIDTH > 300)); then bar=$window; break; fi
    done
    [[ -n $bar ]] || { echo "run $run take $take: no capture bar" >&2; exit 1; }
    eval "$(xdotool getwindowgeometry --shell "$bar")"
    # The Display chip leads the bar, after its close button.
    xdotool mousemove $((X + 118)) $((Y + HEIGHT / 2)) click 1
    sleep 1
    xdotool key Return
    wait_line "begin_recording: live ready" "$take" 60
    echo 5 >"/proc/$app/clear_refs"  # the peak of this take alone
    peer_pid=
    if [[ ${PIVRA_BENCH_PEER:-} == ffmpeg ]]; then
      peer_seconds=$seconds
      ((run == 0 && peer_seconds > 30)) && peer_seconds=30
      peer_args=(ffmpeg -v error -y -f x11grab -framerate 60 -video_size 1920x1080 -i "$DISPLAY" -thread_queue_size 1024
        -f pulse -i cobrune_mic.monitor -thread_queue_size 1024 -f pulse -i cobrune_test.monitor -map 0:v -map 1:a -map 2:a
        -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -t "$peer_seconds" "$root/ffmpeg-$take.mkv")
      if [[ $hog == hog-own ]]; then setsid "${peer_args[@]}" </dev/null & else "${peer_args[@]}" </dev/null & fi
      peer_pid=$!
    fi
    t0=$(cpu_ticks "$app")
    take_seconds=$seconds
    ((run == 0 && take_seconds > 30)) && take_seconds=30  # the first take is for its codec trial
    minutes= first_minute_kb= most_later_kb=0
    for ((done_s = 0; done_s < take_seconds; )); do
      step=$((take_seconds - done_s < 60 ? take_seconds - done_s : 60))
      sleep "$step"
      done_s=$((done_s + step))
      if ((step == 60)); then
        rss_kb=$(status_kb "$app" VmRSS)
        minutes+=" $(mib "$rss_kb")/$(mib "$(status_kb "$app" RssAnon)")"
        if [[ -z $first_minute_kb ]]; then first_minute_kb=$rss_kb; elif ((rss_kb > most_later_kb)); then most_later_kb=$rss_kb; fi
      fi
    done
    # Flat after its first seconds: the most RSS of a later minute above that of the first.
    growth=-
    if ((most_later_kb > 0)); then growth=$(mib $((most_later_kb > first_minute_kb ? most_later_kb - first_minute_kb : 0))); fi
    t1=$(cpu_ticks "$app")
    peak_kb=$(status_kb "$app" VmHWM)
    load=$(cut -d' ' -f1 /proc/loadavg)
    if ((take == take_count)); then
      kill -TERM "$app"
      wait "$app" || true
    else
      xdotool key ctrl+shift+r
      wait_line "present_editor: loaded " "$take" 60
      editor=$(xdotool search --onlyvisible --name "Edit Recording" | head -1)
      xdotool windowactivate --sync "$editor" sleep 0.5 key space sleep 2 key space
      xdotool windowactivate --sync "$editor" key ctrl+w
      wait_line "EditorView::on_release" "$take" 30
    fi
    movie=$(ls -td "$root"/home/Recordings/*.cobrune | head -1)/screen.mov
    frames=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$movie")
    drops=$(grep 'screen.mov: ' "$log" | sed -n "${take}p" | sed -E 's/.*, ([0-9]+) dropped while.*/\1/')
    # The frames the take's length holds at 60 a second: those neither in the movie nor dropped the capture missed.
    span=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$movie")
    expected=$(awk -v d="$span" 'BEGIN {printf "%.0f", d * 60}')
    missed=$((expected - frames - drops > 0 ? expected - frames - drops : 0))
    cpu=$(awk -v a="$t0" -v b="$t1" -v hz="$clock_ticks" 'BEGIN {printf "%.2f", (b - a) / hz}')
    peak=$(mib "$peak_kb")
    # An X11 take grabs and encodes in a process of its own (record/live/screen_movie_process.h):
    # its CPU and peak, as its last line logged them, count with the application's (the peaks added).
    movie_usage=$(grep 'screen movie process: CPU ' "$log" | sed -n "${take}p" | sed -E 's/.*CPU ([0-9.]+) s, peak RSS ([0-9]+) MiB.*/\1 \2/')
    if [[ -n $movie_usage ]]; then
      read -r movie_cpu movie_peak <<<"$movie_usage"
      cpu=$(awk -v a="$cpu" -v b="$movie_cpu" 'BEGIN {printf "%.2f", a + b}')
      peak=$((peak + movie_peak))
    fi
    ms=$(awk -v c="$cpu" -v f="$frames" 'BEGIN {printf "%.2f", f ? c * 1000 / f : 0}')
    # The log's lines begin "[pivra +12.345s]"; this take's start is the take-th.
    wait_ms=$(awk -v n="$take" '/begin_recording: mic=/ {if (++m == n) {gsub(/[^0-9.]/, "", $2); t0 = $2}}
      /begin_recording: live ready/ {if (++r == n) {gsub(/[^0-9.]/, "", $2); printf "%.0f", ($2 - t0) * 1000}}' "$log")
    # A slow start shows where its time went.
    if ((wait_ms > 300)); then sed -n '/begin_recording: mic=/,/begin_recording: live ready/p' "$log" >&2; fi
    name="run $run take $take"
    [[ $run == 0 ]] && name="first take on this machine"
    echo "$name (load $load): before it RSS $(mib "$rss_before") MiB (anonymous $(mib "$anon_before"), files $(mib "$file_before")," \
      "shared memory $(mib "$shmem_before")), $threads_before threads" \
      "($names_before); start ${wait_ms} ms after the countdown; RSS/anonymous MiB each minute:${minutes:- -}" \
      "(RSS grown after the first minute: $growth MiB);" \
      "peak RSS ${peak} MiB, CPU ${cpu} s, frames $frames ($ms ms a frame), $drops dropped by the encoder," \
      "$missed missed by the capture"
    ticks=$(grep 'screen capture: ' "$log" | sed -n "${take}p" | sed -E 's/.*(screen capture: )/\1/')
    [[ -n $ticks ]] && echo "  $ticks"
    if [[ -n $peer_pid ]]; then
      wait "$peer_pid" || true
      # Frames and the largest gap between two, from a movie's packet times.
      frame_figures() {
        ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "$1" | sort -g |
          awk 'NR > 1 && $1 - t > gap {gap = $1 - t} {t = $1; n++} END {printf "%d %.1f", n, gap * 1000}'
      }
      read -r our_frames our_gap <<<"$(frame_figures "$movie")"
      read -r peer_frames peer_gap <<<"$(frame_figures "$root/ffmpeg-$take.mkv")"
      echo "  beside ffmpeg: ours $our_frames frames, largest gap $our_gap ms; ffmpeg's $peer_frames frames, largest gap $peer_gap ms;" \
        "ours/ffmpeg $(awk -v a="$our_frames" -v b="$peer_frames" 'BEGIN {printf "%.3f", b ? a / b : 0}')"
      if [[ $run != 0 ]]; then peer_ratio+=("$(awk -v a="$our_frames" -v b="$peer_frames" 'BEGIN {printf "%.3f", b ? a / b : 0}')"); our_gaps+=("$our_gap"); peer_gaps+=("$peer_gap"); fi
    fi
    [[ $run == 0 ]] && continue
    waits+=("$wait_ms") peaks+=("$peak") cpus+=("$cpu") per_frame+=("$ms") frames_all+=("$frames") drops_all+=("$drops")
    missed_all+=("$missed")
    [[ $growth != - ]] && growths+=("$growth")
    loads+=("$load")
    ((take == 1)) && first_rss+=("$(mib "$rss_before")") first_anon+=("$(mib "$anon_before")")
    ((take == 2)) && second_rss+=("$(mib "$rss_before")")
    # Known before the comparison below: with two takes the last one is the second.
    ((take == 1)) && first_rss_kb=$rss_before first_anon_kb=$anon_before
    ((take == 2)) && second_rss_kb=$rss_before second_threads=$threads_before
    if ((take == take_count && take_count > 1)); then
      last_rss+=("$(mib "$rss_before")") last_anon+=("$(mib "$anon_before")")
      last_minus_first+=("$(mib $((anon_before - ${first_anon_kb:-0})))")
      last_minus_second+=("$(mib $((rss_before - second_rss_kb)))")
      echo "run $run: before take $take against before take 1: RSS $(mib "$rss_before") MiB (was $(mib "$first_rss_kb")), anonymous" \
        "$(mib "$anon_before") MiB (was $(mib "$first_anon_kb")); against before take 2: RSS was $(mib "$second_rss_kb") MiB," \
        "threads $threads_before (were $second_threads)"
    fi
  done
  if [[ -n $hog ]]; then kill -INT "$hog_pid" 2>/dev/null || true; wait "$hog_pid" 2>/dev/null || true; fi
done
if [[ -n ${PIVRA_BENCH_KEEP_TAKE:-} ]]; then
  mkdir -p "$PIVRA_BENCH_KEEP_TAKE"
  kept=$(ls -td "$work"/run"$runs"/home/Recordings/*.cobrune | head -1)
  mv "$kept" "$PIVRA_BENCH_KEEP_TAKE"/
  echo "the last take kept: $PIVRA_BENCH_KEEP_TAKE/$(basename "$kept")"
fi
case $hog in hog) beside=" beside a same-session CPU hog" ;; hog-own) beside=" beside a CPU hog in a session of its own" ;; *) beside= ;; esac
echo "medians (ranges) of $((runs * takes)) takes in $runs runs$beside: start $(median_range "${waits[@]}") ms after" \
  "the countdown, peak RSS $(median_range "${peaks[@]}") MiB, CPU $(median_range "${cpus[@]}") s, $(median_range "${per_frame[@]}") ms a frame," \
  "frames $(median_range "${frames_all[@]}"), dropped by the encoder $(median_range "${drops_all[@]}"), missed by the capture $(median_range "${missed_all[@]}"), load $(median_range "${loads[@]}")"
if ((${#peer_ratio[@]} > 0)); then
  echo "beside ffmpeg: frames ours/ffmpeg $(median_range "${peer_ratio[@]}"), largest gap ours $(median_range "${our_gaps[@]}") ms," \
    "ffmpeg's $(median_range "${peer_gaps[@]}") ms"
fi
if ((${#growths[@]} > 0)); then
  echo "RSS grown after the first minute of a take: $(median_range "${growths[@]}") MiB"
fi
if ((takes > 1)); then
  echo "before the first take: RSS $(median_range "${first_rss[@]}") MiB, anonymous $(median_range "${first_anon[@]}") MiB;" \
    "before the second: RSS $(median_range "${second_rss[@]}") MiB; before take $takes: RSS $(median_range "${last_rss[@]}") MiB," \
    "anonymous $(median_range "${last_anon[@]}") MiB; anonymous grown since the first $(median_range "${last_minus_first[@]}") MiB," \
    "RSS grown since the second $(median_range "${last_minus_second[@]}") MiB"
fi
