#!/usr/bin/env bash
# Installs the Debian packages the build needs. Idempotent: when every package
# is present it asks no registry and returns at once.
#   install-deps.sh            native build, tests, benchmarks, command-line program
#   install-deps.sh --windows  also the MinGW-w64 cross compilers (64-bit and 32-bit), Wine with
#                              its 32-bit half (i386 multiarch) and Xvfb
#   install-deps.sh --peers    also the libraries the benchmark compares against
#   install-deps.sh --arm64    also the ARM64 cross compiler and qemu-user to run its tests
#   install-deps.sh --clang    also clang 14 for the clang build of the library and tests, and
#                              its ThreadSanitizer and libFuzzer runtimes
#   install-deps.sh --gstreamer  also GStreamer's headers, tools and the plugins its tests use
#   install-deps.sh --python   also pybind11 and the system Python's headers, numpy, pytest and
#                              OpenCV, for the Python package, its tests and its benchmark
#   install-deps.sh --screenshots  also ImageMagick, which turns the page pictures into PNG files
set -euo pipefail

windows=0
packages=(build-essential cmake ninja-build pkg-config googletest libgtest-dev libgmock-dev
          libbenchmark-dev libcli11-dev libpng-dev clang-format file)
for arg in "$@"; do
    case "$arg" in
        --windows)
            windows=1
            packages+=(g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 xvfb xauth
                       nsis)
            ;;
        --peers) packages+=(libopencv-dev libdc1394-dev python3) ;;
        --arm64) packages+=(g++-aarch64-linux-gnu qemu-user) ;;
        --clang) packages+=(clang-14 libclang-rt-14-dev) ;;
        --gstreamer) packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
                                gstreamer1.0-plugins-base gstreamer1.0-plugins-bad aravis-tools
                                libaravis-0.8-0 iproute2 python3-gst-1.0) ;;
        --python) packages+=(pybind11-dev python3-dev python3-numpy python3-pytest python3-opencv) ;;
        --screenshots) packages+=(imagemagick) ;;
        *) echo "install-deps.sh: unknown option $arg" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package: the index must list that architecture before the update.
if [[ $windows -eq 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
fi
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
