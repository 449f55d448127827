#!/usr/bin/env bash
# Builds Lumaro (Release) and starts it with the sample chips.
#   ./run.sh                 a simulated board behind Debian's real adb (and
#                            the simulated debugger server as bin/linux/openocd)
#   ./run.sh --board real    links bin/linux/adb to the system's adb (and
#                            bin/linux/openocd to an openocd on the PATH)
# The simulated board is an adbd on a loopback port; an adb server of our own,
# on a port of its own, connects to it, so the user's own adb server is left
# alone. Everything started here is stopped when the program ends.
set -euo pipefail
cd "$(dirname "$0")"

board=sim
while [ $# -gt 0 ]; do
    case "$1" in
        --board) board="${2:-}"; shift 2 ;;
        --board=*) board="${1#--board=}"; shift ;;
        *) echo "usage: $0 [--board sim|real]" >&2; exit 2 ;;
    esac
done

./scripts/install-deps.sh
# A folder configured before (by hand, or by an earlier run) keeps its settings.
if [ ! -f build/release/CMakeCache.txt ]; then
    echo "configuring build/release (the first build takes a few minutes on 2 cores)"
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMARO_BUILD_TESTS=OFF -DLUMARO_BUILD_BENCH=OFF >/dev/null
fi

# Only what is started here: the program, its command line, the simulator and
# the staged program folder. One short progress line; the whole log on failure.
build_log="$(mktemp)"
progress() {
    local line shown=""
    while IFS= read -r line; do
        case "$line" in
            \[*/*\]\ *) shown=1; printf '\rbuilding %-12s' "${line%% *}" ;;
        esac
    done
    [ -z "$shown" ] || echo
}
if ! NINJA_STATUS="[%f/%t] " cmake --build build/release --target lumaro lumaro-cli stage 2>&1 | tee "$build_log" |
    progress; then
    cat "$build_log" >&2
    rm -f "$build_log"
    exit 1
fi
rm -f "$build_log"

app=build/release/app
bin="$app/bin/linux"
mkdir -p "$bin"
adb_path="$(command -v adb || true)"
[ -n "$adb_path" ] || { echo "no adb on the PATH" >&2; exit 1; }

case "$board" in
    sim)
        rm -f "$bin/.real-board"
        ln -sfn "$adb_path" "$bin/adb"

        free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
        export ANDROID_ADB_SERVER_PORT
        ANDROID_ADB_SERVER_PORT="$(free_port)"
        state="$(mktemp -d)"
        sim_pid=""
        adb_serial=""
        cleanup() {
            if [ -n "$adb_serial" ]; then "$adb_path" disconnect "$adb_serial" >/dev/null 2>&1 || true; fi
            "$adb_path" kill-server >/dev/null 2>&1 || true
            if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
            rm -rf "$state"
        }
        trap cleanup EXIT

        build/release/tools/lumaro-boardsim adbd --profile "$bin/board.json" --port 0 >"$state/port" 2>"$state/adbd.log" &
        sim_pid=$!
        for _ in $(seq 100); do [ -s "$state/port" ] && break; sleep 0.05; done
        port="$(head -n1 "$state/port")"
        [ -n "$port" ] || { echo "the simulated board did not start:" >&2; cat "$state/adbd.log" >&2; exit 1; }
        adb_serial="127.0.0.1:$port"
        "$adb_path" start-server >/dev/null 2>&1
        "$adb_path" connect "$adb_serial" >/dev/null
        for _ in $(seq 100); do
            "$adb_path" devices | grep -q "^$adb_serial	device" && break
            sleep 0.05
        done
        echo "simulated board $adb_serial (adb server on port $ANDROID_ADB_SERVER_PORT)"
        "$app/lumaro"
        ;;
    real)
        ln -sfn "$adb_path" "$bin/adb"
        if ocd_path="$(command -v openocd)"; then
            ln -sfn "$ocd_path" "$bin/openocd"
        else
            echo "note: no openocd on the PATH; put one at $bin/openocd for the OpenOCD device" >&2
            rm -f "$bin/openocd"
        fi
        touch "$bin/.real-board"
        exec "$app/lumaro"
        ;;
    *) echo "unknown board '$board' (sim or real)" >&2; exit 2 ;;
esac
