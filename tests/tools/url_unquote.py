#!/usr/bin/env python3
"""Decodes each line of argv[1] with urllib.parse.unquote_to_bytes and writes the hex of the
bytes, one line each, to argv[2]: the reference the URL codec's tests compare against."""
import sys
import urllib.parse

with open(sys.argv[1], "rb") as src, open(sys.argv[2], "w") as out:
    for line in src.read().split(b"\n")[:-1]:
        out.write(urllib.parse.unquote_to_bytes(line).hex() + "\n")
