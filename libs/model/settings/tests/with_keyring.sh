#!/bin/sh
# Runs a test against an unlocked keyring of its own. Call inside
# dbus-run-session: starts gnome-keyring-daemon with a throw-away home,
# waits until it owns the Secret Service name (a test that asks earlier
# would have the bus start a second, locked daemon) and runs "$@".
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
# A prompt must never wait for a user on some display.
unset DISPLAY WAYLAND_DISPLAY
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CACHE_HOME="$home/cache"
echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then
    echo "with_keyring: the keyring daemon did not appear on the bus" >&2
    exit 1
  fi
  sleep 0.05
done
"$@"
