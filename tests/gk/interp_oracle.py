#!/usr/bin/env python3
"""Checks the cubic interpolants in interp_oracle.txt against scipy.

For each fixture (points, the library-form knot vector and our CVs) scipy's
make_interp_spline fits the same points at the same parameters:
  - open and closed curves with the same (clamped) knot vector and the end
    first derivatives our end slots imply, 3 (CV1 - CV0) / h0 and
    3 (CV[n-1] - CV[n-2]) / h1; its coefficients must equal our CVs;
  - periodic curves with periodic conditions (scipy extends the parameters
    periodically, which gives our knot vector); the two curves must agree
    along the whole domain.
Run: python3 tests/gk/interp_oracle.py   (needs numpy and scipy)
"""
import os
import sys

import numpy as np
from scipy.interpolate import BSpline, make_interp_spline


def read_fixtures(path):
    fixtures, cur = [], None
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "fixture":
                cur = {"name": words[1], "closed": int(words[2]), "dim": int(words[3]),
                       "m": int(words[4]), "n": int(words[5])}
                fixtures.append(cur)
            else:
                cur[words[0]] = np.array([float(w) for w in words[1:]])
    return fixtures


def check(fx):
    dim, m, n, closed = fx["dim"], fx["m"], fx["n"], fx["closed"]
    pts = fx["points"].reshape(m, dim)
    knots = fx["knots"]
    cvs = fx["cvs"].reshape(n, dim)
    t = np.concatenate(([knots[0]], knots, [knots[-1]]))  # textbook end knots
    ours = BSpline(t, cvs, 3)
    data = np.vstack([pts, pts[:1]]) if closed else pts
    x = knots[2:2 + len(data)]
    if closed == 2:
        spl = make_interp_spline(x, data, k=3, bc_type="periodic")
        xs = np.linspace(x[0], x[-1], 400)
        return np.max(np.abs(spl(xs) - ours(xs))) / max(1.0, np.max(np.abs(pts)))
    d0 = 3.0 * (cvs[1] - cvs[0]) / (knots[3] - knots[2])
    d1 = 3.0 * (cvs[n - 1] - cvs[n - 2]) / (knots[n - 1] - knots[n - 2])
    spl = make_interp_spline(x, data, k=3, t=t, bc_type=([(1, d0)], [(1, d1)]))
    return np.max(np.abs(spl.c - cvs)) / max(1.0, np.max(np.abs(pts)))


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "interp_oracle.txt")
    worst = 0.0
    failed = False
    for fx in read_fixtures(path):
        err = check(fx)
        worst = max(worst, err)
        ok = err < 1e-10
        failed |= not ok
        print(f"{fx['name']:24s} {'ok ' if ok else 'BAD'} relative difference {err:.3g}")
    print(f"largest relative difference {worst:.3g}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
