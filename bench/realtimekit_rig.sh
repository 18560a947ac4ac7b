#!/usr/bin/env bash
# Runs a command beside the desktop's RealtimeKit service as a desktop runs
# it: rtkit-daemon and the authority it asks (polkitd) on a system bus of
# the rig's own, the authority granting both of the service's actions (its
# rules the rig's, seen through a mount namespace of polkitd's alone). The
# command finds the bus through DBUS_SYSTEM_BUS_ADDRESS; a bench that gives
# up setting nice values itself (PIVRA_BENCH_RAISE_THROUGH_SERVICE=1) then
# has its threads raised by the service, as an unprivileged user's are. The
# service's log (one line a thread it raised or refused) is left in
# $PIVRA_RIG_SERVICE_LOG when that names a file. Root only: the daemons start
# as root and drop to their own users.
#   bench/realtimekit_rig.sh <command...>   e.g. bench/realtimekit_rig.sh bench/desktop_rig.sh build/bench/live_recording_bench 60 1 <folder> hog-session
set -euo pipefail
dir=$(mktemp -d /tmp/pivra-bench-rtkit-XXXXXX)
chmod 755 "$dir"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [[ -n "${PIVRA_RIG_SERVICE_LOG:-}" ]]; then cp "$dir/rtkit.log" "$PIVRA_RIG_SERVICE_LOG" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
owned() {  # owned <name>: a minute at most
  for _ in $(seq 1200); do
    dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true" && return 0
    sleep 0.05
  done
  echo "realtimekit_rig: $1 did not come up" >&2
  return 1
}

# Like the system bus: every user may connect, and only the two services may
# own their names and take calls, under the policy the machine's own bus
# gives them.
cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:dir=$dir</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><deny own="*"/><deny send_type="method_call"/>
<allow send_type="signal"/><allow send_requested_reply="true" send_type="method_return"/>
<allow send_requested_reply="true" send_type="error"/><allow receive_type="method_call"/>
<allow receive_type="method_return"/><allow receive_type="error"/><allow receive_type="signal"/>
<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
<allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/></policy>
<include>/usr/share/dbus-1/system.d/org.freedesktop.RealtimeKit1.conf</include>
<include>/usr/share/dbus-1/system.d/org.freedesktop.PolicyKit1.conf</include>
</busconfig>
CONF
dbus-daemon --nofork --print-address=1 --config-file="$dir/bus.conf" >"$dir/address" 2>/dev/null &
pids+=($!)
for _ in $(seq 1200); do [[ -s "$dir/address" ]] && break; sleep 0.05; done
DBUS_SYSTEM_BUS_ADDRESS=$(head -n1 "$dir/address")
export DBUS_SYSTEM_BUS_ADDRESS

mkdir -m 755 "$dir/rules"
cat >"$dir/rules/10-rig.rules" <<'RULES'
polkit.addRule(function(action, subject) {
  if (action.id == "org.freedesktop.RealtimeKit1.acquire-high-priority") return polkit.Result.YES;
  if (action.id == "org.freedesktop.RealtimeKit1.acquire-real-time") return polkit.Result.YES;
});
RULES
chmod 644 "$dir/rules/10-rig.rules"
unshare --mount --propagation private sh -c \
  "mount --bind '$dir/rules' /etc/polkit-1/rules.d && exec /usr/lib/polkit-1/polkitd --no-debug" >"$dir/polkitd.log" 2>&1 &
pids+=($!)
owned org.freedesktop.PolicyKit1
# Its log through a pipe: the daemon forbids itself to write files, and dies writing to one.
/usr/libexec/rtkit-daemon --stderr --no-canary >/dev/null 2> >(cat >"$dir/rtkit.log") &
pids+=($!)
owned org.freedesktop.RealtimeKit1
"$@"
