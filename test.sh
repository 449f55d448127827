#!/usr/bin/env bash
# Installs what is missing, builds the Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (each window test program
# starts an Xvfb display of its own).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build/debug -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMARO_SANITIZE=ON -DLUMARO_BUILD_BENCH=OFF
cmake --build build/debug -j"$(nproc)"
mkdir -p build/screenshots build/artifacts
cd build/debug
ctest --output-on-failure -j2 "$@"
