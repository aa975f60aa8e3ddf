#!/usr/bin/env python3
"""Writes the ZIP extraction fuzzer's seeds (its token encoding) into the folder given."""
import pathlib
import sys

# Tokens: 0 a, 1 b, 2 App.app, 3 Contents, 4 Info.plist, 5 .., 6 ., 7 "", 8 outside, 9 x.app,
# 10 Resources, 11 keep, 12 /. A path is a count byte (n % 4 + 1 tokens) and the tokens;
# kinds: 0 file (then a length byte and data), 1 folder, 2 link (then its target's path).
seeds = {
    # An app: its Contents folder, an Info.plist, and a link inside the bundle.
    "app": bytes([2, 1, 1, 2, 3, 0, 2, 2, 3, 4, 5]) + b"hello" + bytes([2, 2, 2, 3, 10, 0, 6]),
    # A link to the top, then a link made through it that leads above the folder.
    "chained-links": bytes([1, 2, 0, 0, 0, 6, 2, 2, 0, 0, 2, 1, 5, 8]),
    # A file whose name climbs out of the folder.
    "parent-name": bytes([0, 0, 1, 5, 11, 3]) + b"bad",
}
folder = pathlib.Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
for name, data in seeds.items():
    (folder / name).write_bytes(data)
