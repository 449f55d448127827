#!/usr/bin/env bash
# Cross-builds the Windows variant of the device layer and its tests with
# mingw-w64 into build/windows/, and runs them under wine with a wine prefix
# of their own in build/windows/wineprefix. Exits non-zero when a test fails.
#   scripts/windows-test.sh [--no-install] [GTEST_FILTER]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/windows"

install=1
if [ "${1:-}" = "--no-install" ]; then
    install=0
    shift
fi
filter="${1:-*}"

if [ "$install" -eq 1 ]; then
    "$here/scripts/install-deps.sh" --windows
fi

# Debian's wine64 package puts its loader beside the libraries; the wine
# package adds a wrapper on the PATH.
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
    if command -v "$candidate" >/dev/null 2>&1; then
        wine="$(command -v "$candidate")"
        break
    fi
done
if [ -z "$wine" ]; then
    echo "windows-test: no wine64 found (scripts/install-deps.sh --windows)" >&2
    exit 1
fi

cmake -S "$here/tests/windows" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Debug >/dev/null
ninja -C "$build" -j"${WINDOWS_TEST_JOBS:-1}" lumaro_windows_tests

# A prefix of our own, made once: never the user's ~/.wine. No Mono or Gecko
# prompts, no wine chatter on the test output.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
fi

status=0
"$wine" "$build/lumaro_windows_tests.exe" --gtest_filter="$filter" || status=$?
# The wine server of this prefix would otherwise linger for a few seconds.
"$(dirname "$wine")/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
exit "$status"
