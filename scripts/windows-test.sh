#!/usr/bin/env bash
# Cross-builds the Windows variant of the device layer and its tests with
# mingw-w64 into build/windows/, and runs them under wine with a wine prefix
# of their own in build/windows/wineprefix. Exits non-zero when a test fails.
#   scripts/windows-test.sh [--no-install] [GTEST_FILTER]
#   scripts/windows-test.sh --syntax-only
# The second form compiles, for Windows and without linking, every source of
# the model, the device layer, the CLI, xlsx/ and lumaro-jst against the Linux
# copies of the libraries' headers (Debian has no mingw builds of them).
# The debugger server tests reach board simulators that run on this side
# (wine shares the loopback): the Linux lumaro-boardsim of LUMARO_BOARDSIM,
# or of the Debug or Release build. Without one those tests are skipped.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$here/build/windows"

if [ "${1:-}" = "--syntax-only" ]; then
    include="$build/syntax-include"
    mkdir -p "$include"
    for name in fmt spdlog nlohmann nettle simdjson.h pcre2.h zip.h zipconf.h pugixml.hpp pugiconfig.hpp; do
        ln -sfn "/usr/include/$name" "$include/$name"
    done
    failed=0
    for file in "$here"/src/{model,device,cli,xlsx}/*.cpp "$here"/tools/jst/*.cpp; do
        case "$file" in *_posix.cpp) continue ;; esac
        x86_64-w64-mingw32-g++-posix -std=c++20 -fsyntax-only -DNOMINMAX -DWIN32_LEAN_AND_MEAN \
            -D_WIN32_WINNT=0x0602 -DUNICODE -D_UNICODE -D_POSIX_THREAD_SAFE_FUNCTIONS=200112L \
            -DFMT_HEADER_ONLY -DPCRE2_CODE_UNIT_WIDTH=8 -I"$here/src" -isystem "$include" "$file" || failed=1
    done
    exit "$failed"
fi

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
    -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=None >/dev/null
ninja -C "$build" -j"${WINDOWS_TEST_JOBS:-1}" lumaro_windows_tests

# A prefix of our own, made once: never the user's ~/.wine. No Mono or Gecko
# prompts, no wine chatter on the test output.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || true
fi

# The board simulators, each installed as openocd in a folder of its own with
# its profile, on a free loopback port; ended by their own ids at the end.
sims=()
work="$(mktemp -d "${TMPDIR:-/tmp}/lumaro-windows-test.XXXXXX")"
cleanup() {
    for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${sims[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

boardsim="${LUMARO_BOARDSIM:-}"
for candidate in "$here/build/debug/tools/lumaro-boardsim" "$here/build/release/tools/lumaro-boardsim"; do
    if [ -z "$boardsim" ] && [ -x "$candidate" ]; then boardsim="$candidate"; fi
done

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_sim NAME FAULTS: a simulator for target NAME with the given faults.
start_sim() {
    local name=$1 faults=$2 dir="$work/$1" port
    port="$(free_port)"
    mkdir -p "$dir"
    cp "$boardsim" "$dir/openocd"
    cat >"$dir/board.json" <<JSON
{"chip": "HV2200", "halt": "ok", "ocd_port": $port,
 "registers": {"0xff000010": "0x000000a5"}, "faults": $faults}
JSON
    # Its error output through a FIFO: ready once it says where it listens.
    mkfifo "$dir/err"
    "$dir/openocd" -r hv2200 2>"$dir/err" &
    sims+=("$!")
    local fd line ready=0
    exec {fd}<"$dir/err"
    while IFS= read -r -u "$fd" line; do
        if [[ $line == *"Listening on port"* ]]; then ready=1; break; fi
    done
    # The rest is drained (it would fill the pipe) until the simulator ends.
    cat <&"$fd" >"$dir/err.log" &
    exec {fd}<&-
    if [ "$ready" -ne 1 ]; then
        echo "windows-test: the $name simulator did not start" >&2
        exit 1
    fi
    export "LUMARO_OCD_SIM_${name}=$port"
}

if [ -n "$boardsim" ]; then
    start_sim BOARD '{}'
    start_sim LATE '{"late_reply_ms": 800}'
    start_sim SILENT '{"silent_after_commands": 2}'
    export LUMARO_OCD_SIM_NEVER=never
else
    echo "windows-test: no Linux lumaro-boardsim built; the debugger server tests are skipped" >&2
fi

status=0
"$wine" "$build/lumaro_windows_tests.exe" --gtest_filter="$filter" || status=$?
# The wine server of this prefix would otherwise linger for a few seconds.
"$(dirname "$wine")/wineserver" -k 2>/dev/null || wineserver -k 2>/dev/null || true
exit "$status"
