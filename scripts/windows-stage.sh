#!/usr/bin/env bash
# The Windows stage: cross-builds the portable core, the platform layer and its tests with
# MinGW-w64 into build/windows, then runs the test programs under Wine in a fresh prefix, all of
# it inside one virtual X server. Fails on any failure; prints the time of each phase.
#   bash scripts/windows-stage.sh     (from any directory)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/windows"

bash "$root/scripts/install-deps.sh" --windows

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

start=$(now)
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBX_WERROR=ON >/dev/null
cmake --build "$build" -j6
built=$(now)

source "$root/scripts/wine-prefix.sh" vobx-wine

# One X server for prefix creation and every test program: a Wine server started without a
# display would leave the prefix unable to create windows.
xvfb-run -a -s '-screen 0 1024x768x24' bash -euo pipefail -c '
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    date +%s.%N >"$1/prefix-done"
    ctest --test-dir "$2" --output-on-failure | tee "$1/ctest.log"
' stage "$scratch" "$build" && status=0 || status=$?
finished=$(now)

prefixed=$(cat "$scratch/prefix-done" 2>/dev/null || echo "$finished")
times="cross build $(elapsed "$start" "$built") s, prefix $(elapsed "$built" "$prefixed") s,"
times+=" tests $(elapsed "$prefixed" "$finished") s"
# ctest's summary: "N% tests passed, F tests failed out of T".
read -r failed total < <(sed -n 's/.* \([0-9]\+\) tests failed out of \([0-9]\+\).*/\1 \2/p' \
    "$scratch/ctest.log" 2>/dev/null) || true
if [[ $status -ne 0 || -z "${total:-}" || "${failed:-1}" -ne 0 ]]; then
    echo "windows stage: FAILED, ${failed:-?} failed of ${total:-?} test programs ($times)" >&2
    exit $((status != 0 ? status : 1))
fi
echo "windows stage: $((total - failed)) passed, $failed failed ($times)"
