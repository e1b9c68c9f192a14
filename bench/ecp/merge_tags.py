#!/usr/bin/env python3
"""Filter for the nwchem decks of tests/decks/ecp_ref/to_nwchem.py: one basis and potential tag per
element instead of one per atom (with a tag per atom nwchem sets up one potential per atom, which
costs it minutes before the guess of the larger blocks). Every atom of one element must carry the
same basis and potential, as in the rock-salt blocks; the first atom's copy is kept.

usage: to_nwchem.py ... | merge_tags.py > deck.nw
"""
import re
import sys

keep, cur, block = {}, None, None
for line in sys.stdin:
    if line.startswith(("basis", "ecp")):
        block, cur = "in", None
    elif line.startswith("end"):
        block = None
    m = re.match(r" ([A-Z][a-z]?)(\d+)( .*)", line)
    if m:
        el, num, rest = m.groups()
        if block == "in":
            keep.setdefault(el, num)
            cur = keep[el] == num
            if not cur:
                continue
        line = " " + el + rest + "\n"
    elif block == "in" and cur is False:
        continue
    sys.stdout.write(line)
