#!/usr/bin/env bash
# Builds Lumaro (Release) and starts it with the sample chips and, by default,
# the simulated board installed as bin/linux/adb and bin/linux/openocd.
#   ./run.sh                 simulated board
#   ./run.sh --board real    links bin/linux/adb to the system's adb (and
#                            bin/linux/openocd to an openocd on the PATH)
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
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMARO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release

app=build/release/app
bin="$app/bin/linux"
mkdir -p "$bin"
case "$board" in
    sim)
        rm -f "$bin/.real-board"
        cmake --build build/release --target stage >/dev/null
        ;;
    real)
        adb_path="$(command -v adb || true)"
        [ -n "$adb_path" ] || { echo "no adb on the PATH" >&2; exit 1; }
        ln -sfn "$adb_path" "$bin/adb"
        if ocd_path="$(command -v openocd)"; then
            ln -sfn "$ocd_path" "$bin/openocd"
        else
            echo "note: no openocd on the PATH; put one at $bin/openocd for the OpenOCD device" >&2
            rm -f "$bin/openocd"
        fi
        touch "$bin/.real-board"
        ;;
    *) echo "unknown board '$board' (sim or real)" >&2; exit 2 ;;
esac

exec "$app/lumaro"
