#!/usr/bin/env python3
"""Checks the kernel's interpolating cubics and least-squares fits against scipy.

Reads a JSON file of cases written by the kernel tests and prints, per case,
"case <name> <largest difference>":
  - open: make_interp_spline on the same parameters with the same first end
    derivatives (or zero second derivatives for free ends); its
    coefficients against our control points;
  - periodic: make_interp_spline with bc_type="periodic"; both curves
    evaluated densely over the domain (our full knot vector given);
  - lsq: make_lsq_spline on the same knots; coefficients against ours.
Run: python3 tests/kv/interp_scipy.py cases.json   (needs numpy and scipy)
"""
import json
import sys

import numpy as np
from scipy.interpolate import BSpline, make_interp_spline, make_lsq_spline


def end_condition(d, dim):
    if d is None:
        return [(2, np.zeros(dim))]
    return [(1, np.array(d))]


def main(path):
    with open(path) as f:
        cases = json.load(f)
    for c in cases:
        x = np.array(c["x"])
        y = np.array(c["y"])
        ours = np.array(c["cps"])
        if c["kind"] == "open":
            dim = y.shape[1]
            s = make_interp_spline(x, y, k=3, bc_type=(end_condition(c["d0"], dim),
                                                       end_condition(c["d1"], dim)))
            diff = np.max(np.abs(s.c - ours))
        elif c["kind"] == "periodic":
            s = make_interp_spline(x, y, k=3, bc_type="periodic")
            t = np.array(c["t"])
            mine = BSpline(t, ours, 3)
            u = np.linspace(x[0], x[-1], 2001)
            diff = np.max(np.abs(s(u) - mine(u)))
        else:
            s = make_lsq_spline(x, y, np.array(c["t"]), k=3)
            diff = np.max(np.abs(s.c - ours))
        print("case %s %.3e" % (c["name"], diff))


if __name__ == "__main__":
    main(sys.argv[1])
