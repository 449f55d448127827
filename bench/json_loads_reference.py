#!/usr/bin/env python3
"""Times Python's json.loads on the bytes of one file: the reference the chip
loader benchmark sets its own parser against. Prints the median MB/s."""
import json
import statistics
import sys
import time


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with open(path, "rb") as f:
        data = f.read()
    json.loads(data)  # warm up, and fail early on text that is not JSON
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        json.loads(data)
        times.append(time.perf_counter() - start)
    print(f"{len(data) / statistics.median(times) / 1e6:.1f}")


if __name__ == "__main__":
    main()
