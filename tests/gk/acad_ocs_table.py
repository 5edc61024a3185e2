#!/usr/bin/python3
"""Prints the OCS axes table of tests/gk/acad_test.cpp from ezdxf's OCS.

ezdxf normalizes the extrusion before its arbitrary-axis test, so only
unit extrusions go in this table; the rows at the 1/64 limit are by hand
in the test.  Run with the Debian python3-ezdxf:
    /usr/bin/python3 tests/gk/acad_ocs_table.py
"""
import math
import random

from ezdxf.math import OCS

rows = [(0, 0, 1), (0, 0, -1), (1, 0, 0), (-1, 0, 0), (0, 1, 0), (0, -1, 0),
        (1, 1, 1), (-1, 2, -3), (0.001, 0.002, 1), (0.01, -0.001, -1), (3, -4, 0)]
random.seed(169)
for _ in range(8):
    rows.append(tuple(random.uniform(-1, 1) for _ in range(3)))
for n in rows:
    length = math.sqrt(sum(v * v for v in n))
    n = tuple(v / length for v in n)
    ocs = OCS(n)
    ux, uy, uz = ocs.ux, ocs.uy, ocs.uz
    print("    {{%.17g, %.17g, %.17g}, {%.17g, %.17g, %.17g}, {%.17g, %.17g, %.17g}}," %
          (n[0], n[1], n[2], ux.x, ux.y, ux.z, uy.x, uy.y, uy.z))
