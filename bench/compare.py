#!/usr/bin/env python3
"""Runs builds of tarvik-bench in turn, A B A B ..., each time with the same filter, and prints
for every benchmark the median time per item of each build and its ratio to the first build's,
so that a slower or busier stretch of the machine falls on all alike:

    bench/compare.py RUNS BASE_BENCH NEW_BENCH [MORE_BENCHES...] [BENCHMARK OPTIONS...]

e.g. bench/compare.py 9 ../base/build/bin/tarvik-bench build/bin/tarvik-bench \\
         --benchmark_filter='^pipeline/(ean13|ean8)$' --benchmark_min_time=0.3

Each run writes its JSON to a temporary file; the times are the benchmarks' real time per
iteration. The exit code is 1 when a benchmark of the last build is more than --slower percent
(default 3) slower than the base's.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile


def run_once(bench, options, out):
    subprocess.run([bench, *options, f"--benchmark_out={out}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as f:
        data = json.load(f)
    return {b["name"]: b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
            for b in data["benchmarks"] if b.get("run_type", "iteration") == "iteration"}


def main(argv):
    limit = 3.0
    args = []
    for a in argv[1:]:
        if a.startswith("--slower="):
            limit = float(a.split("=", 1)[1])
        else:
            args.append(a)
    benches = [a for a in args[1:] if not a.startswith("-")]
    options = [a for a in args[1:] if a.startswith("-")]
    if len(benches) < 2:
        raise SystemExit(__doc__)
    runs = int(args[0])
    times = [{} for _ in benches]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "run.json")
        for _ in range(runs):
            for bench, spent in zip(benches, times):
                for name, ns in run_once(bench, options, out).items():
                    spent.setdefault(name, []).append(ns)
    for i, bench in enumerate(benches):
        print(f"build {i}: {bench}")
    slower = False
    header = "".join(f" {'build ' + str(i) + ' (ns)':>14}" for i in range(len(benches)))
    ratios = "".join(f" {str(i) + '/0':>7}" for i in range(1, len(benches)))
    print(f"{'benchmark':24}{header}{ratios}  runs")
    for name, spent in times[0].items():
        if any(name not in t for t in times):
            continue
        medians = [statistics.median(t[name]) for t in times]
        mark = "  slower" if medians[-1] / medians[0] > 1 + limit / 100 else ""
        slower = slower or bool(mark)
        print(f"{name:24}" + "".join(f" {m:14.1f}" for m in medians) +
              "".join(f" {m / medians[0]:7.3f}" for m in medians[1:]) + f"  {len(spent)}{mark}")
    return 1 if slower else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
