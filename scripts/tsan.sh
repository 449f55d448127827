#!/usr/bin/env bash
# Builds the wx-free libraries, the device tests and the window tests of the
# commands that run on worker threads (Connect, Read IOmux, Check Device IOmux,
# Export GPIO, snapshots, verified and journalled writes) with
# ThreadSanitizer in build/tsan, and runs them. Any report fails
# the run. Prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

./scripts/install-deps.sh
build=build/tsan
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMARO_TSAN=ON \
    -DLUMARO_BUILD_BENCH=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target lumaro_unit_tests lumaro_device_tests lumaro_gui_tests

# The toolkit's own libraries are not built with the sanitizer: what they do
# among their threads is theirs (tests/tsan.supp).
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp"
gui_tests='ReadIomux.*:Export.*:Connect.*:BenchSafety.*'
gui_tests+=':GpioPage.ModifyWritesChangedSettings:PinPage.DoubleClickWritesTheFunctionToTheBoard'
mkdir -p build/screenshots build/artifacts
status=0
"$build/tests/lumaro_unit_tests" --gtest_brief=1 || status=1
"$build/tests/lumaro_device_tests" --gtest_brief=1 || status=1
xvfb-run -a -s "-screen 0 1920x1080x24" env NO_AT_BRIDGE=1 GTK_A11Y=none \
    "$build/tests/lumaro_gui_tests" --gtest_brief=1 --gtest_filter="$gui_tests" || status=1

echo "tsan.sh: $( [ $status -eq 0 ] && echo clean || echo FAILED ) in $(( $(date +%s) - start )) s"
exit $status
