#!/usr/bin/env bash
# Pictures of the three property pages as the system property frame shows them, written to
# docs/pages/ as conversion.png, colour.png and tone.png. Cross-builds the module, the test
# camera and page_preview into build/windows, registers them in a fresh Wine prefix and runs
# page_preview inside one virtual X server: the filter behind the test camera, with settings
# away from the defaults, each tab selected in turn. Not part of the tests.
#   bash scripts/page-screenshots.sh     (from any directory)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build/windows"
out="$root/docs/pages"

bash "$root/scripts/install-deps.sh" --windows --screenshots

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOBX_WERROR=ON >/dev/null
cmake --build "$build" -j6 --target vobx_module vobx_test_camera page_preview

source "$root/scripts/wine-prefix.sh" vobx-pages
mkdir -p "$scratch/shots"

# One X server for the prefix and the program: a Wine server started without a display would
# leave the prefix unable to create windows.
xvfb-run -a -s '-screen 0 1024x768x24' bash -euo pipefail -c '
    wine wineboot --init >/dev/null 2>&1
    wineserver -w
    cd "$1"
    wine regsvr32 /s Vobx.ax
    wine regsvr32 /s VobxTestCamera.ax
    wine page_preview.exe "$(winepath -w "$2")"
    wine regsvr32 /s /u VobxTestCamera.ax
    wine regsvr32 /s /u Vobx.ax
' shots "$build/bin" "$scratch/shots"

mkdir -p "$out"
for page in conversion colour tone; do
    # ImageMagick's own convert, whatever else is called convert on the PATH.
    /usr/bin/convert "$scratch/shots/$page.bmp" -strip "$out/$page.png"
    echo "$out/$page.png"
done
