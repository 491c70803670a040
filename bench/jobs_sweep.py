#!/usr/bin/env python3
"""How many workers a run wants: times Vacora at several -j values on a few
processor counts (taskset), beside find on the same processors, on fresh
copies of one generated tree. The table it prints is what the default
number of jobs is chosen from.

  bench/jobs_sweep.py [--vacora PATH] [--tree mixed] [--dirs N]
                      [--cpus 2,4,8,15] [--jobs 1,2,4,8,15,16,32] [--runs 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def timed(cmd, cpus):
    """Seconds of one run of `cmd` on the first `cpus` processors."""
    full = ["taskset", "-c", "0-%d" % (cpus - 1)] + cmd
    start = time.perf_counter()
    subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--vacora", default=os.path.join(ROOT, "build", "posix", "app", "vacora"))
    ap.add_argument("--tree", default="mixed")
    ap.add_argument("--dirs", type=int, default=100000)
    ap.add_argument("--cpus", default="2,4,8,15")
    ap.add_argument("--jobs", default="1,2,4,8,15,16,32")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--dir", default="/dev/shm")
    args = ap.parse_args()
    cpus_list = [c for c in (int(x) for x in args.cpus.split(",")) if c <= os.cpu_count()]
    jobs_list = [int(x) for x in args.jobs.split(",")]

    work = tempfile.mkdtemp(prefix="vacora-jobs-", dir=args.dir)
    try:
        template = os.path.join(work, "template")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_tree.py"), "--dirs", str(args.dirs), args.tree,
                        template], check=True, stdout=subprocess.DEVNULL)
        copy = os.path.join(work, "copy")

        def run(tool_cmd, cpus):
            times = []
            for _ in range(args.runs):
                shutil.rmtree(copy, ignore_errors=True)
                subprocess.run(["cp", "-a", template, copy], check=True)
                times.append(timed(tool_cmd(copy), cpus))
            return statistics.median(times)

        print("tree: %s, %d directories, %s; medians of %d runs on fresh copies; seconds (ratio to find)"
              % (args.tree, args.dirs, args.dir, args.runs))
        print("| processors | find | " + " | ".join("`-j=%d`" % j for j in jobs_list) + " |")
        print("|---|---|" + "---|" * len(jobs_list))
        for cpus in cpus_list:
            # Interleaved: find, then each -j, so that a drift of the machine
            # touches every column alike.
            find_t = run(lambda d: ["find", d, "-mindepth", "1", "-depth", "-type", "d", "-empty", "-delete"], cpus)
            cells = []
            for j in jobs_list:
                t = run(lambda d, j=j: [args.vacora, "-j=%d" % j, d], cpus)
                cells.append("%.3f (%.2f)" % (t, t / find_t))
            print("| %d | %.3f | %s |" % (cpus, find_t, " | ".join(cells)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
