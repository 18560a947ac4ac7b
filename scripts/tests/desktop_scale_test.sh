#!/usr/bin/env bash
# scripts/desktop at a scale gives its programs one scale, as a desktop set to
# it does: the Xft.dpi resource, which GTK, Xft and Qt all read. Qt multiplies
# its own QT_SCALE_FACTOR with the scale it takes from Xft.dpi, so the two
# together drew a 200 % desktop's windows at 400 %.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
status=0
for scale in 2 1.5; do
  out=$("$repo/scripts/desktop" --screen "640x480@$scale" --black --no-panel -- \
        sh -c 'echo "qt=${QT_SCALE_FACTOR:-none}"; xrdb -query | grep "^Xft.dpi:" || true' 2>&1) || {
    echo "FAIL: the desktop at $scale did not run its command"; echo "$out"; status=1; continue; }
  dpi=$(awk -v s="$scale" 'BEGIN { printf "%d", 96 * s }')
  grep -q "^Xft.dpi:[[:space:]]*$dpi\$" <<<"$out" || { echo "FAIL: at $scale Xft.dpi is not $dpi"; echo "$out"; status=1; }
  grep -q '^qt=none$' <<<"$out" || { echo "FAIL: at $scale Qt is given a scale of its own beside Xft.dpi"; echo "$out"; status=1; }
done
exit $status
