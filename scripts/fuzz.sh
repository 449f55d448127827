#!/usr/bin/env bash
# Runs one fuzz harness for a while: scripts/fuzz.sh NAME SECONDS
#   NAME is a file of fuzz/ without .cpp (io_reply, telnet_stream, ...).
# Builds the libFuzzer programs with clang in build/fuzz, fuzzes a working
# copy of fuzz/corpus/NAME (the saved seeds stay as they are) and leaves
# crashing inputs in build/fuzz/findings/NAME/. Add a crasher worth keeping
# to fuzz/corpus/NAME/ once it is fixed; the test suite replays it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ]; then
    echo "usage: $0 NAME SECONDS (NAME: $(cd fuzz && ls *.cpp | grep -v replay_main | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
    exit 2
fi
name=$1
seconds=$2
[ -f "fuzz/$name.cpp" ] || { echo "no harness fuzz/$name.cpp" >&2; exit 2; }

./scripts/install-deps.sh
build=build/fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_FUZZ=ON \
    -DLUMARO_BUILD_UI=OFF -DLUMARO_BUILD_TESTS=OFF -DLUMARO_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" --target "fuzz_$name"

work=$build/corpus/$name
findings=$build/findings/$name
mkdir -p "$work" "$findings"
cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
# The template harness needs room for a whole workbook.
max_len=$([ "$name" = xlsx_template ] && echo 65536 || echo 16384)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$build/fuzz/fuzz_$name" "$work" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$findings/"
