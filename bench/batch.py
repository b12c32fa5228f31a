#!/usr/bin/env python3
"""Files per second of a batch: `tarvik save --batch` of EAN-13 contents with their caption, as BMP
files into a tmpfs folder, in the same run as `zint --batch` on the same list and as the floor of
the file system (tarvik-fs-floor: the same number of files of the same size created, written and
renamed in one folder), each on one job and on every processor; then the resident memory of a
100,000-line batch against a 1,000-line one, for templates whose names are unique by construction
and for templates whose names the batch checks against every name it gave, and what a line costs.

    bench/batch.py BUILD_DIR [--runs N] [--count N] [--tmp /dev/shm] [--memory-only]

The commands run in turn, A B C D E A B C D E ..., each into a fresh empty folder, so that a
slower stretch of the machine falls on all of them alike; the figures are medians. Nothing is
judged: the ratios against the goals are printed for the reader.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def contents(path, count, seed):
    rng = random.Random(seed)
    with open(path, "w") as f:
        for _ in range(count):
            f.write("".join(rng.choice("0123456789") for _ in range(12)) + "\n")


def timed(command, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    start = time.perf_counter()
    r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("batch.py: %s failed (%d): %s" % (command[0], r.returncode, r.stderr.decode(errors="replace")[:500]))
    return seconds


def peak_kb(command):
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.returncode != 0:
        sys.exit("batch.py: %s failed: %s" % (command[0], r.stderr.decode(errors="replace")[:500]))
    return int(r.stderr.decode().strip().splitlines()[-1])


def main():
    p = argparse.ArgumentParser()
    p.add_argument("build")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--count", type=int, default=10000)
    p.add_argument("--tmp", default="/dev/shm")
    p.add_argument("--memory-only", action="store_true", help="only the resident memory of the names")
    a = p.parse_args()
    tarvik = os.path.join(a.build, "bin", "tarvik")
    floor = os.path.join(a.build, "bin", "tarvik-fs-floor")
    cores = len(os.sched_getaffinity(0))
    work = tempfile.mkdtemp(prefix="tarvik-batch-", dir=a.tmp)
    try:
        if not a.memory_only:
            rates(a, tarvik, floor, cores, work)
        memory(tarvik, cores, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def rates(a, tarvik, floor, cores, work):
    listing = os.path.join(work, "ean13.txt")
    contents(listing, a.count, 13)
    out = os.path.join(work, "out")
    # The size of one of our files, for the floor.
    os.mkdir(out)
    subprocess.run([tarvik, "save", "--type", "ean13", "--caption", "-o", os.path.join(out, "one.bmp"), "590123412345"],
                   check=True)
    size = os.path.getsize(os.path.join(out, "one.bmp"))
    save = [tarvik, "save", "--type", "ean13", "--caption", "--batch", listing, "-o", os.path.join(out, "{n:6}.bmp")]
    commands = {
        "tarvik, 1 job": save + ["--jobs", "1"],
        "tarvik, %d jobs" % cores: save + ["--jobs", str(cores)],
        "zint --batch": ["zint", "-b", "EANX", "--batch", "--input=" + listing, "--filetype=bmp",
                         "-o", os.path.join(out, "~~~~~~.bmp")],
        "floor, 1 thread": [floor, out, str(a.count), str(size), "1"],
        "floor, %d threads" % cores: [floor, out, str(a.count), str(size), str(cores)],
    }
    times = {name: [] for name in commands}
    for name, command in commands.items():  # warm-up
        timed(command, out)
    for _ in range(a.runs):
        for name, command in commands.items():
            times[name].append(timed(command, out))
    zint_size = None
    subprocess.run(commands["zint --batch"], check=True, stdout=subprocess.DEVNULL)
    zint_size = os.path.getsize(os.path.join(out, "000001.bmp"))
    rate = {name: a.count / statistics.median(t) for name, t in times.items()}
    print("%d EAN-13 contents with caption, BMP into %s; %d processors; medians of %d runs" % (a.count, a.tmp, cores, a.runs))
    print("file sizes: ours %d bytes, zint's %d bytes" % (size, zint_size))
    print()
    print("| command | files/s | us a file (min-max) |")
    print("|---|---|---|")
    for name, t in times.items():
        print("| %s | %.0f | %.1f (%.1f-%.1f) |" % (name, rate[name], statistics.median(t) * 1e6 / a.count,
                                                  min(t) * 1e6 / a.count, max(t) * 1e6 / a.count))
    one, many = "tarvik, 1 job", "tarvik, %d jobs" % cores
    print()
    print("| ratio | figure | goal |")
    print("|---|---|---|")
    print("| 1 job: time a file / one-thread floor | %.2f | <= 1.3 |" % (rate["floor, 1 thread"] / rate[one]))
    print("| 1 job: files/s / zint | %.2f | >= 1.2 |" % (rate[one] / rate["zint --batch"]))
    print("| all jobs: time a file / all-thread floor | %.2f | <= 1.5 |" % (rate["floor, %d threads" % cores] / rate[many]))
    print("| all jobs: files/s / zint | %.2f | >= 3 |" % (rate[many] / rate["zint --batch"]))


def memory(tarvik, cores, work):
    """The list is streamed, so the peak does not grow with it, but for the names a batch checks:
    a 64-bit hash of each, in a table that grows by half. The bytes a line are the growth of the
    peak from 1,000 to 100,000 lines, over the 99,000 lines between."""
    out = os.path.join(work, "out")
    small, large = os.path.join(work, "small.txt"), os.path.join(work, "large.txt")
    contents(small, 1000, 1)
    contents(large, 100000, 2)
    print()
    print("| resident peak | names | 1,000 lines | 100,000 lines | ratio | bytes a line |")
    print("|---|---|---|---|---|---|")
    for jobs in ("1", str(cores)):
        for template, names in (("{n:6}.bmp", "unique"), ("{n:6}-{content}.bmp", "unique"),
                                ("{content}.bmp", "checked"), ("{content}{n}.bmp", "checked")):
            peaks = []
            for listing_ in (small, large):
                shutil.rmtree(out, ignore_errors=True)
                os.mkdir(out)
                peaks.append(peak_kb([tarvik, "save", "--type", "ean13", "--caption", "--jobs", jobs, "--batch",
                                      listing_, "-o", os.path.join(out, template)]))
            print("| %s job%s, -o %s | %s | %d KiB | %d KiB | %.2f | %.1f |" % (
                jobs, "" if jobs == "1" else "s", template, names, peaks[0], peaks[1], peaks[1] / peaks[0],
                (peaks[1] - peaks[0]) * 1024 / 99000))


if __name__ == "__main__":
    main()
