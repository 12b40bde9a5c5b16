#!/usr/bin/env python3
"""Prints which folders of src/ include which, and fails on a cycle.

Every `#include "folder/File.h"` in src/<folder>/ makes an arrow from <folder>
to <folder of the included file>. The graph is printed one folder a line, with
the folders it uses and how many includes each arrow stands for. The script
exits with 1 when the arrows form a cycle (the cycle is printed), or when an
arrow points upwards in LAYERS, the order the README draws; 0 otherwise.

Usage: tools/include_graph.py [SOURCE_ROOT]   (default: src/ beside tools/)
"""
import collections
import os
import re
import sys

# Top to bottom; a folder may include only folders below it. Folders on one
# line (a tuple) are side by side and must not include each other.
LAYERS = [
    ("app", "cli"),
    ("joblist",),
    ("exec",),
    ("archive", "tasks"),
    ("jobs",),
    ("filter", "crypto", "xml"),
    ("rename",),
    ("trash",),
    ("platform",),
    ("text",),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]+"', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".inc")


def collect(root):
    folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    edges = collections.defaultdict(collections.Counter)
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target != folder and target in folders:
                        edges[folder][target] += 1
    return folders, edges


def find_cycle(folders, edges):
    """Returns one cycle as a list of folders, or None."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {f: WHITE for f in folders}
    stack = []

    def visit(node):
        colour[node] = GREY
        stack.append(node)
        for nxt in sorted(edges[node]):
            if colour[nxt] == GREY:
                return stack[stack.index(nxt):] + [nxt]
            if colour[nxt] == WHITE:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        colour[node] = BLACK
        return None

    for f in folders:
        if colour[f] == WHITE:
            found = visit(f)
            if found:
                return found
    return None


def upward_arrows(edges):
    level = {}
    for index, row in enumerate(LAYERS):
        for folder in row:
            level[folder] = index
    wrong = []
    for source, targets in edges.items():
        for target in targets:
            if source in level and target in level and level[target] <= level[source]:
                wrong.append((source, target))
    return sorted(wrong)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "src")
    folders, edges = collect(root)
    for folder in folders:
        used = ", ".join(f"{t} ({n})" for t, n in sorted(edges[folder].items()))
        print(f"{folder:10} -> {used if used else '-'}")

    failed = False
    unplaced = [f for f in folders if not any(f in row for row in LAYERS)]
    if unplaced:
        print("folders missing from the layer list: " + ", ".join(unplaced), file=sys.stderr)
        failed = True
    cycle = find_cycle(folders, edges)
    if cycle:
        print("include cycle: " + " -> ".join(cycle), file=sys.stderr)
        failed = True
    for source, target in upward_arrows(edges):
        print(f"{source} includes {target}, which is not below it", file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
