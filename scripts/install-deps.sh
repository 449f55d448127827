#!/usr/bin/env bash
# Installs the Debian packages that Lumaro's build and tests need. Idempotent:
# it only calls apt-get when something is missing, and updates the package
# lists at most once.
#
#   scripts/install-deps.sh            the Linux build and its tests
#   scripts/install-deps.sh --windows  only the cross compiler and wine that
#                                      scripts/windows-test.sh needs
# The Windows list is large (wine pulls in a whole runtime), so the ordinary
# build never installs it.
set -euo pipefail

WINDOWS_PACKAGES=(
    cmake ninja-build
    g++-mingw-w64-x86-64-posix
    wine64
    googletest
)

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    libwxgtk3.2-dev libgtk-3-dev
    nlohmann-json3-dev libsimdjson-dev rapidjson-dev
    libspdlog-dev libfmt-dev
    nettle-dev
    libpcre2-dev
    libzip-dev libpugixml-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-apps xdotool imagemagick fonts-noto-cjk fonts-dejavu-core
    python3 python3-openpyxl
    adb openocd
    device-tree-compiler
    util-linux
    clang libclang-rt-dev lld
    lintian desktop-file-utils appstream dpkg-dev fakeroot file
)

case "${1:-}" in
    "") ;;
    --windows) PACKAGES=("${WINDOWS_PACKAGES[@]}") ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
