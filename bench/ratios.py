#!/usr/bin/env python3
"""Prints the ratios that the pipeline is held to, from the JSON of a tarvik-bench run:

    build/bin/tarvik-bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_out=bench.json --benchmark_out_format=json
    bench/ratios.py bench.json
"""
import json
import sys


def main(path):
    with open(path) as f:
        runs = json.load(f)["benchmarks"]
    rate, allocations = {}, {}
    for r in runs:
        # Medians when the run has repetitions, the single run otherwise.
        if r.get("run_type") == "aggregate" and r.get("aggregate_name") != "median":
            continue
        rate[r["run_name"]] = r["items_per_second"]
        if "allocs_per_item" in r:
            allocations[r["run_name"]] = r["allocs_per_item"]

    def ratio(a, b):
        return rate[a] / rate[b] if a in rate and b in rate else float("nan")

    checks = [("pipeline/ean13", "zint/ean13", 10), ("pipeline/ean13", "limit/ean13", 0.5),
              ("pipeline/ean13_caption", "zint/ean13_caption", 5)]
    for name in ("ean13", "ean13_caption", "ean8", "itf12", "code39_10"):
        checks += [("pipeline/" + name, "zint/" + name, 1), ("pipeline/" + name, "zxing/" + name, 1)]
    # The symbologies labels carry: half the floor, ahead of ZXing, no allocation per symbol.
    labels = ("code128", "gs1_128", "upca", "itf14")
    for name in labels:
        checks += [("pipeline/" + name, "limit/" + name, 0.5), ("pipeline/" + name, "zxing/" + name, 1)]
    failed = False
    for a, b, least in checks:
        r = ratio(a, b)
        ok = r >= least
        failed |= not ok
        print(f"{a:24} / {b:22} = {r:7.2f}   (at least {least:g}: {'yes' if ok else 'NO'})")
    for name in ("ean13", "ean13_caption", "ean8", "itf12", "code39_10") + labels:
        print(f"pipeline/{name:15} / limit/{name:15} = {ratio('pipeline/' + name, 'limit/' + name):5.2f}"
              f"   / zint/{name:15} = {ratio('pipeline/' + name, 'zint/' + name):5.2f}")
    for name in labels:
        allocs = allocations.get("pipeline/" + name)
        ok = allocs == 0
        failed |= not ok
        print(f"pipeline/{name:15} allocs_per_item = {allocs}   (0: {'yes' if ok else 'NO'})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "bench.json"))
