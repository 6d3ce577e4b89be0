#!/usr/bin/env bash
# The Windows stage: cross-builds the portable core, the Windows layers and their tests with
# MinGW-w64 twice, 64-bit into build/windows and 32-bit into build/windows32, then runs both
# builds' test programs under Wine in one fresh prefix (a 64-bit prefix also runs 32-bit
# programs), all of it inside one virtual X server. Fails on any failure; prints the time of each
# phase.
#   bash scripts/windows-stage.sh     (from any directory)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=6
# Build folder and toolchain file of each bitness, in the order they run.
builds=("$root/build/windows" "$root/build/windows32")
toolchains=(mingw64 mingw32)

bash "$root/scripts/install-deps.sh" --windows

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

start=$(now)
# The 32-bit build first: the 64-bit build makes the installer, which carries the modules of both.
# Only the 64-bit build is told where the 32-bit one is.
peer=(-DVOBX_WIN32_BUILD_DIR="${builds[1]}" "")
for i in 1 0; do
    cmake -S "$root" -B "${builds[$i]}" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-${toolchains[$i]}.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBX_WERROR=ON ${peer[$i]:+"${peer[$i]}"} >/dev/null
    cmake --build "${builds[$i]}" -j"$jobs"
done
built=$(now)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${builds[0]}/CMakeCache.txt")
installer="${builds[0]}/vobx-setup-$version.exe"
[[ -f "$installer" ]] || { echo "windows stage: $installer was not made" >&2; exit 1; }
echo "installer: $(basename "$installer"), $(stat -c %s "$installer") bytes"

source "$root/scripts/wine-prefix.sh" vobx-wine

# One X server for prefix creation and every test program: a Wine server started without a
# display would leave the prefix unable to create windows. The bitnesses run one after the
# other: both register their test modules in the same prefix. Each ctest's log goes to its own
# file; the time after each step to "times".
xvfb-run -a -s '-screen 0 1024x768x24' bash -euo pipefail -c '
    scratch=$1 jobs=$2
    shift 2
    wine wineboot --init >/dev/null 2>&1
    # A crashing program ends at once and fails its test, instead of waiting on a crash dialog
    # no one closes until ctest times it out.
    wine reg add "HKCU\\Software\\Wine\\WineDbg" /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        >/dev/null 2>&1
    wineserver -w
    date +%s.%N >>"$scratch/times"
    status=0
    builds=("$@")
    for i in "${!builds[@]}"; do
        build=${builds[$i]}
        # The settings tests share registry keys with the settings tests of the other bitness.
        other=${builds[$((${#builds[@]} - 1 - i))]}/bin/vobx_settings_tests.exe
        VOBX_OTHER_BITNESS_SETTINGS_TESTS=$(winepath -w "$other" 2>/dev/null)
        export VOBX_OTHER_BITNESS_SETTINGS_TESTS
        ctest --test-dir "$build" -j"$jobs" --output-on-failure |
            tee "$scratch/ctest-$(basename "$build").log" || status=1
        date +%s.%N >>"$scratch/times"
    done
    exit $status
' stage "$scratch" "$jobs" "${builds[@]}" && status=0 || status=$?
finished=$(now)

mapfile -t marks <"$scratch/times" 2>/dev/null || marks=()
times="cross builds $(elapsed "$start" "$built") s, prefix $(elapsed "$built" "${marks[0]:-$finished}") s"
passed=0
failures=0
summary=""
for i in "${!builds[@]}"; do
    name=$(basename "${builds[$i]}")
    times+=", tests $name $(elapsed "${marks[$i]:-$finished}" "${marks[$((i + 1))]:-$finished}") s"
    # ctest's summary: "N% tests passed, F tests failed out of T".
    read -r failed total < <(sed -n 's/.* \([0-9]\+\) tests failed out of \([0-9]\+\).*/\1 \2/p' \
        "$scratch/ctest-$name.log" 2>/dev/null) || true
    if [[ -z "${total:-}" ]]; then
        failures=$((failures + 1))
        summary+=" $name: no result;"
    else
        passed=$((passed + total - failed))
        failures=$((failures + failed))
        summary+=" $name: $((total - failed)) of $total passed;"
    fi
    unset failed total
done
if [[ $status -ne 0 || $failures -ne 0 ]]; then
    echo "windows stage: FAILED,$summary ($times)" >&2
    exit $((status != 0 ? status : 1))
fi
echo "windows stage: $passed passed, 0 failed,$summary ($times)"
