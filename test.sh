#!/usr/bin/env bash
# Installs what is missing, builds the Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (each window test program
# starts an Xvfb display of its own; the Windows device layer runs under wine
# where wine is installed).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
# Where wine is installed, the Windows variant of the device layer is built
# and tested too (its cross compiler comes with it).
if command -v wine64 >/dev/null 2>&1 || [ -x /usr/lib/wine/wine64 ]; then
    ./scripts/install-deps.sh --windows
fi
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARO_SANITIZE=ON -DLUMARO_BUILD_BENCH=OFF
cmake --build build/debug -j"$(nproc)"
mkdir -p build/screenshots build/artifacts
cd build/debug
ctest --output-on-failure -j2 "$@"
