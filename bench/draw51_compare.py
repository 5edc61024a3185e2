#!/usr/bin/env python3
"""Runs two builds of draw_bench alternately, pinned to one core, and gives
each row's median and least over the runs of each build: the redraw before
and after a change, measured under the same load.  The pictures' fingerprints of the
two builds must agree, or nothing is compared.  The core may be a list as
taskset takes it ("2-5"): with more than one CPU the regeneration's worker
threads run on the others.

    bench/draw51_compare.py BEFORE_BINARY AFTER_BINARY [runs] [core] [rounds]
"""
import statistics
import subprocess
import sys


def run(binary, core, rounds):
    out = subprocess.run(["taskset", "-c", core, binary, str(rounds)],
                         capture_output=True, text=True, check=True).stdout
    rows, pictures = {}, []
    for line in out.splitlines():
        if line.startswith("picture "):
            pictures.append(line)
        elif line.startswith(("RegenViewport", "flattening")):
            name = line[:44].rstrip()
            rows[name] = float(line[44:].split()[0])
    return rows, pictures


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    before, after = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    core = sys.argv[4] if len(sys.argv) > 4 else "2"
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 7
    got = {before: [], after: []}
    for _ in range(runs):
        for binary in (before, after):
            got[binary].append(run(binary, core, rounds))
    if got[before][0][1] != got[after][0][1]:
        print("the pictures differ:")
        print("\n".join(got[before][0][1] + got[after][0][1]))
        return 1
    print("the pictures of both builds agree")
    # Other work on the machine only ever adds time: beside the median of
    # the runs, the least of them.
    for what, pick in (("median", statistics.median), ("least", min)):
        print(f"{what + ' ms over ' + str(runs) + ' runs each':44} {'before':>9} {'after':>9} {'ratio':>7}")
        for name in got[after][0][0]:
            b = pick(r[0][name] for r in got[before] if name in r[0]) \
                if any(name in r[0] for r in got[before]) else float("nan")
            a = pick(r[0][name] for r in got[after])
            print(f"{name:44} {b:9.2f} {a:9.2f} {a / b:7.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
