#!/usr/bin/env python3
"""What reading every symbol back costs a batch: `tarvik save --batch` of EAN-13 contents with their
caption as PNG files into a tmpfs folder, with and without --verify, on one job and on every
processor, in one run. The goal: a verified batch within 2x the time of an unverified one.

    bench/verify.py BUILD_DIR [--runs N] [--count N] [--tmp /dev/shm]

The commands run in turn, A B C D A B C D ..., each into a fresh empty folder, so that a slower
stretch of the machine falls on all of them alike; the figures are medians. Nothing is judged:
the ratios against the goal are printed for the reader.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch import contents, timed  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=11)
    p.add_argument("--count", type=int, default=1000)
    p.add_argument("--tmp", default="/dev/shm")
    a = p.parse_args()
    tarvik = os.path.join(a.build, "bin", "tarvik")
    cores = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="tarvik-verify-", dir=a.tmp)
    try:
        listing = os.path.join(work, "ean13.txt")
        contents(listing, a.count, 13)
        out = os.path.join(work, "out")
        save = [tarvik, "save", "--type", "ean13", "--caption", "--batch", listing, "-o", os.path.join(out, "{n:6}.png")]
        commands = {}
        for jobs in ("1", str(cores)):
            commands[jobs] = save + ["--jobs", jobs]
            commands[jobs + " --verify"] = save + ["--jobs", jobs, "--verify"]
        times = {name: [] for name in commands}
        for command in commands.values():  # warm-up
            timed(command, out)
        for _ in range(a.runs):
            for name, command in commands.items():
                times[name].append(timed(command, out))
        print("%d EAN-13 contents with caption, PNG into %s; %d processors; medians of %d runs" % (a.count, a.tmp, cores, a.runs))
        print()
        print("| jobs | plain: us a file | --verify: us a file | verified / plain | goal |")
        print("|---|---|---|---|---|")
        for jobs in ("1", str(cores)):
            plain = statistics.median(times[jobs])
            verified = statistics.median(times[jobs + " --verify"])
            print("| %s | %.1f | %.1f | %.2f | <= 2 |" % (jobs, plain * 1e6 / a.count, verified * 1e6 / a.count, verified / plain))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
