#!/usr/bin/env python3
"""Runs each Squirrel benchmark under `sq` and its Lua twin under lua5.4, side by side.

Every benchmark runs several times per interpreter, alternating the two so background noise
hits both alike; the median wall time is kept. Prints each ratio (ours / Lua), their geometric
mean, and the idle VM size from the sq_idle_size probe when it has been built.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
BENCHMARKS = ["fib", "loops", "strings", "tables", "sort", "classes", "closures", "generators"]


def run_once(command):
    started = time.perf_counter()
    result = subprocess.run(command, capture_output=True, text=True, timeout=600)
    elapsed = time.perf_counter() - started
    return elapsed, result


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build directory holding bin/sq")
    parser.add_argument("--sq", help="path of the sq interpreter (default: BUILD/bin/sq)")
    parser.add_argument("--lua", default="lua5.4", help="Lua 5.4 interpreter")
    parser.add_argument("--reps", type=int, default=5, help="runs per benchmark and interpreter")
    parser.add_argument("names", nargs="*", default=BENCHMARKS, help="benchmarks to run")
    args = parser.parse_args()

    sq = args.sq or os.path.join(args.build, "bin", "sq")
    if not os.access(sq, os.X_OK):
        sys.exit(f"sq not found at {sq} (build the 'sq' target or pass --sq)")
    if not shutil.which(args.lua):
        sys.exit(f"{args.lua} not found (apt-get install lua5.4)")

    print(f"{'benchmark':<12}{'sq (s)':>10}{'lua (s)':>10}{'ratio':>8}  output")
    ratios = []
    failed = False
    for name in args.names:
        nut = os.path.join(HERE, name + ".nut")
        lua = os.path.join(HERE, name + ".lua")
        sq_times, lua_times = [], []
        sq_out = lua_out = None
        for _ in range(args.reps):
            elapsed, result = run_once([sq, nut])
            if result.returncode != 0:
                print(f"{name:<12} sq failed: {(result.stdout + result.stderr).strip()[-300:]}")
                failed = True
                break
            sq_times.append(elapsed)
            sq_out = result.stdout.split()
            elapsed, result = run_once([args.lua, lua])
            lua_times.append(elapsed)
            lua_out = result.stdout.split()
        if not sq_times:
            continue
        sq_median = statistics.median(sq_times)
        lua_median = statistics.median(lua_times)
        ratio = sq_median / lua_median
        ratios.append(ratio)
        same = "same" if sq_out == lua_out else f"DIFFERS sq={sq_out} lua={lua_out}"
        print(f"{name:<12}{sq_median:>10.3f}{lua_median:>10.3f}{ratio:>8.2f}  {same}")

    if ratios:
        geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print(f"{'geomean':<12}{'':>10}{'':>10}{geomean:>8.2f}")

    probe = os.path.join(os.path.dirname(sq), "sq_idle_size")
    if os.access(probe, os.X_OK):
        print()
        print(subprocess.run([probe], capture_output=True, text=True).stdout.rstrip())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
