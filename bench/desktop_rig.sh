#!/usr/bin/env bash
# Runs a benchmark on the X and sound servers of scripts/test (Xvfb with
# openbox, PulseAudio with the two null sinks), each started in a session of
# its own, as a desktop runs its display server, window manager and sound
# server: never in the session of the terminal that starts the benchmark.
# With the kernel's autogroup a nice value counts only within its session,
# so a same-session hog (PIVRA_BENCH_HOG_WORKERS, `hog`, `hog-session`)
# started beside an X server of that session starves the server itself, and
# with it every player that puts its pictures there, ours and the peers
# alike: no desktop is like that. The sound server runs as PulseAudio runs on
# a desktop: its main thread at nice -11, its sinks' threads realtime (it
# sets both itself as root; RealtimeKit does it for a user).
#   bench/desktop_rig.sh <command...>   e.g. bench/desktop_rig.sh build/bench/editor_playback_bench <folder> hog
set -euo pipefail
runtime=$(mktemp -d /tmp/pivra-bench-rig-XXXXXX)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR=$runtime XDG_CACHE_HOME=$runtime/cache
pids=()
cleanup() {
  if [[ -n "${PULSE_SERVER:-}" ]]; then pulseaudio -k >/dev/null 2>&1 || true; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$runtime"
}
trap cleanup EXIT
wait_for() {  # wait_for <what> <command...>: a minute at most
  local what=$1
  shift
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.05; done
  echo "desktop_rig: $what did not come up" >&2
  return 1
}
display_written() { [[ -s "$runtime/display" ]]; }
wm_advertised() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; }
pulse_answers() { pactl info >/dev/null 2>&1; }

# setsid runs each in a new session (a background job of a script leads no
# process group, so setsid keeps its process id for the cleanup).
setsid Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$runtime/display" >"$runtime/xvfb.log" 2>&1 &
pids+=($!)
wait_for Xvfb display_written
export DISPLAY=":$(cat "$runtime/display")" XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY
setsid openbox >"$runtime/openbox.log" 2>&1 &
pids+=($!)
wait_for openbox wm_advertised
# -D: PulseAudio leaves for a session of its own as it starts.
export HOME_PULSE=$runtime/pulse
mkdir -p "$HOME_PULSE"
pulseaudio -D -n --exit-idle-time=-1 --disallow-exit \
  --load="module-native-protocol-unix socket=$runtime/pulse.sock" \
  --load="module-null-sink sink_name=cobrune_test" \
  --load="module-null-sink sink_name=cobrune_mic" 2>/dev/null
export PULSE_SERVER="unix:$runtime/pulse.sock"
wait_for PulseAudio pulse_answers
pactl set-default-sink cobrune_test >/dev/null 2>&1 || true
pactl set-default-source cobrune_mic.monitor >/dev/null 2>&1 || true
"$@"
