#!/usr/bin/env bash
# scripts/run as a user meets it on a fresh clone: it builds only the
# cobrune target, lets the build's progress reach the terminal, then starts
# the program with the arguments given. cmake is a stand-in that writes down
# how it was called and prints progress lines the way ninja does.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
real_build=${1:?usage: run_test.sh <build folder with icon-sets>}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The icon sets as install-deps left them, so that it has nothing to do.
mkdir -p "$tmp/build/icon-sets"
cp "$real_build/icon-sets/installed.lock" "$tmp/build/icon-sets/"
ln -s "$real_build/icon-sets/node_modules" "$tmp/build/icon-sets/node_modules"

mkdir "$tmp/bin"
cat >"$tmp/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "cmake $*" >>"$CMAKE_CALLS"
if [[ "$1" == -S ]]; then touch "$3/build.ninja"; exit 0; fi
build=$2
echo "[1/3] Building CXX object libs/base/CMakeFiles/pivra_base.dir/diag.cpp.o"
echo "[3/3] Linking CXX executable bin/cobrune"
mkdir -p "$build/bin"
printf '#!/bin/sh\necho "cobrune started with: $*"\n' >"$build/bin/cobrune"
chmod +x "$build/bin/cobrune"
STUB
chmod +x "$tmp/bin/cmake"

out=$(CMAKE_CALLS=$tmp/calls PATH="$tmp/bin:$PATH" PIVRA_BUILD_DIR="$tmp/build" PIVRA_JOBS=2 \
      "$repo/scripts/run" cobrune://record 2>&1)
status=0
fail() { echo "FAIL: $*"; echo "--- output"; echo "$out"; echo "--- cmake calls"; cat "$tmp/calls"; status=1; }

grep -q -- "--build $tmp/build --target cobrune -j2" "$tmp/calls" || fail "the build is not of the cobrune target alone"
[[ $(grep -c -- "--build" "$tmp/calls") -eq 1 ]] || fail "more than one build"
grep -q '^\[1/3\] Building' <<<"$out" || fail "the build's progress does not show"
grep -q '^\[3/3\] Linking' <<<"$out" || fail "the build's last step does not show"
grep -q '^cobrune started with: cobrune://record$' <<<"$out" || fail "cobrune did not start with the arguments"
exit $status
