#!/usr/bin/env python3
"""Parses a board's regulator summary into a tree the way the device layer
does, with the same rules: the leading prompt dropped, the header found by its
first field, value fields checked, a consumer's glued current and minimum split,
consumer rows filling their own columns, and each row hung under the latest row
indented less. The reference the summary benchmark sets its own parser against.
Reads the summary from a file, checks the tree against the row count given, and
prints the median parse time in milliseconds."""
import re
import statistics
import sys
import time

# A number with its unit ("1800mV", "-3", "10mA*" when loaded but disabled),
# two of them glued by that mark ("10mA*10000mV"), or an operating mode.
NUMBER = r"-?[0-9]+(?:[mu][VA])?"
VALUE = rf"{NUMBER}(?:\*(?:{NUMBER}\*?)?)?|[a-z]+"
# What follows a row's name: values only, each after its blanks.
ROW_VALUES = re.compile(rf"(?: +(?:{VALUE}))*")
SPACE = " \t\n\r\f\v"


def looks_like_prompt(line):
    return any(c in line for c in ".+@")


def consumer_columns(headers):
    try:
        use, current = headers.index("use"), headers.index("current")
        low, high = headers.index("min"), headers.index("max")
    except ValueError:
        return []
    return [use, current, low, high] if "opmode" in headers else [low, high]


class Node:
    __slots__ = ("name", "parent", "children", "data")

    def __init__(self, name, parent):
        self.name = name
        self.parent = parent
        self.children = []
        self.data = {}


def fields_of(line):
    return [f for f in line.split(" ") if f]


def parse(data):
    lines = [line.rstrip(SPACE) for line in data.decode("utf-8", "ignore").split("\n")]
    first = 1 if lines and looks_like_prompt(lines[0]) else 0
    headers = None
    for first in range(first, len(lines)):
        fields = fields_of(lines[first])
        if fields and len(fields) <= 32 and fields[0].lower() == "regulator":
            headers = fields
            first += 1
            break
    if headers is None:
        return None

    root = Node("root", None)
    ncol = len(headers)
    titles = [(t, [c for c, h in enumerate(headers) if h == t]) for t in sorted(set(headers))]
    consumer = consumer_columns(headers)
    open_rows = []
    rows = 0
    for line in lines[first:]:
        if not line or line[0] == "-":
            continue
        stripped = line.lstrip(" ")
        if not stripped or stripped[-1] in "#$":
            continue
        position = len(line) - len(stripped)
        name_end = stripped.find(" ")
        if name_end < 0:
            fields = [stripped]
        elif ROW_VALUES.fullmatch(stripped, name_end):
            fields = fields_of(stripped)
        else:
            continue
        if "*" in stripped and any("*" in f[:-1] for f in fields[1:]):
            split = [fields[0]]
            for f in fields[1:]:
                star = f.find("*")
                if star < 0 or star + 1 == len(f):
                    split.append(f)
                else:
                    split += [f[: star + 1], f[star + 1 :]]
            fields = split
        count = len(fields) - 1

        while open_rows and open_rows[-1][0] >= position:
            open_rows.pop()
        parent = open_rows[-1][1] if open_rows else root

        value = [None] * ncol
        if consumer and count <= len(consumer) and count + 3 < ncol:
            for v in range(count):
                value[consumer[len(consumer) - count + v]] = fields[1 + v]
        elif consumer and count < ncol - 1 and count + 2 >= ncol - 1:
            for v in range(count):
                value[1 + v] = fields[1 + v]
        else:
            for v in range(min(count, ncol)):
                value[ncol - 1 - v] = fields[len(fields) - 1 - v]

        rows += 1
        if rows > 10000:
            return None
        node = Node(fields[0], parent)
        parent.children.append(node)
        data = node.data
        for t, cols in titles:
            for c in cols:
                if value[c] is not None:
                    data[t] = value[c]
                    break
            else:
                if cols[-1] != 0:
                    data[t] = ""
        if count > 0:
            open_rows.append((position, node))
    return root


def count_rows(node):
    return sum(1 + count_rows(c) for c in node.children)


def main():
    path = sys.argv[1]
    expected_rows = int(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 50
    with open(path, "rb") as f:
        text = f.read()
    tree = parse(text)  # warm up, and fail early on a tree of the wrong size
    if tree is None or count_rows(tree) != expected_rows:
        sys.exit("the reference parse does not give the expected rows")
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        parse(text)
        times.append(time.perf_counter() - start)
    print(f"{statistics.median(times) * 1e3:.4f}")


if __name__ == "__main__":
    main()
