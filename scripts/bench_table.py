#!/usr/bin/env python3
"""Prints the comparison table of one vobx_bench run (JSON output of Google Benchmark).

usage: bench_table.py RUN.json [CASES]

CASES lists the case names in registration order (vobx_bench --benchmark_list_tests);
without it the cases keep the order of the JSON file. Every figure is the median of the
repetitions of a case. The vobx cases carry a label "method=M input=I depth=D road=R"
that picks their nearest peer and their memory bound; a case without label is matched
by the output depth at the end of its name.
"""

import json
import re
import statistics
import sys

FRAME_PIXELS = 1280 * 1024
TO_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def load(path):
    with open(path) as f:
        data = json.load(f)
    times, labels, aggregates = {}, {}, {}
    for b in data["benchmarks"]:
        name = b.get("run_name", b["name"])
        ms = b["real_time"] * TO_MS[b.get("time_unit", "ns")]
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                aggregates[name] = ms
            continue
        times.setdefault(name, []).append(ms)
        if b.get("label"):
            labels[name] = b["label"]
    medians = {name: statistics.median(v) for name, v in times.items()}
    for name, ms in aggregates.items():
        medians.setdefault(name, ms)
    repetitions = max((len(v) for v in times.values()), default=0)
    return medians, labels, repetitions


def fields(label):
    return dict(part.split("=", 1) for part in label.split() if "=" in part)


def opencvBilinear(inputKind, depth):
    suffix = "/16bit" if inputKind == "16" else ""
    if depth in ("24", "48"):
        return "opencv/BayerGR2BGR" + suffix
    if depth == "32":
        return "opencv/BayerGR2BGRA" + suffix
    return None


# The peer doing the closest job: the same method family, input and output layout.
def nearestPeer(f):
    if f.get("input") == "buffer" or f.get("road") == "fill":
        return None
    method = int(f.get("method", "-2"))
    if method in (-1, 0, 1):
        return opencvBilinear(f.get("input"), f.get("depth"))
    return {
        2: "opencv/BayerGR2BGR_EA",
        3: "opencv/BayerGR2BGR_VNG",
        8: "dc1394/SIMPLE",
        9: "opencv/BayerGR2BGRA",
    }.get(method)


def outputDepth(name, f):
    if "depth" in f:
        return f["depth"]
    m = re.search(r"(8|24|32|48)(?:$|/)", name)
    return m.group(1) if m else None


def isOurs(name):
    return not re.match(r"(opencv|dc1394|bound)/", name)


def table(medians, labels, order):
    rows = []
    for name in order:
        if name not in medians or not isOurs(name):
            continue
        ms = medians[name]
        f = fields(labels.get(name, ""))
        peer = nearestPeer(f) if f else None
        bound = "bound/memcpy/%s" % outputDepth(name, f)
        rows.append(
            (
                name,
                "%.3f" % ms,
                "%.0f" % (FRAME_PIXELS / 1e3 / ms),
                peer if peer in medians else "-",
                "%.2f" % (medians[peer] / ms) if peer in medians else "-",
                "%.2f" % (ms / medians[bound]) if bound in medians else "-",
            )
        )
    rows.append(("", "", "", "", "", ""))
    for name in order:
        if name in medians and not isOurs(name):
            ms = medians[name]
            rows.append((name, "%.3f" % ms, "%.0f" % (FRAME_PIXELS / 1e3 / ms), "", "", ""))
    head = ("case", "ms/frame", "MP/s", "nearest peer", "peer/vobx", "vobx/memcpy")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]
    align = ["<", ">", ">", "<", ">", ">"]

    def line(r):
        cells = ["{:{}{}}".format(c, a, w) for c, a, w in zip(r, align, widths)]
        return "| " + " | ".join(cells) + " |"

    out = [line(head), "|" + "|".join(("-" * (w + 1) + ":" if a == ">" else "-" * (w + 2))
                                      for w, a in zip(widths, align)) + "|"]
    out += [line(r) for r in rows if r[0]]
    return out


# The speed targets: (what, case, reference, goal). The figure is reference time over
# case time when the goal is a lower limit, case time over reference time otherwise.
def targets(medians):
    goals = []
    for out, peer in (("24", "opencv/BayerGR2BGR"), ("32", "opencv/BayerGR2BGRA")):
        for case in ("Grey8To" + out, "Fast8To" + out):
            goals.append(("faster than OpenCV bilinear", case, peer, ">=", 2.0))
            goals.append(("near a memcpy of the output", case, "bound/memcpy/" + out, "<=", 1.3))
        goals.append(("faster than OpenCV edge-aware", "EdgeSense8To" + out,
                      "opencv/BayerGR2BGR_EA", ">=", 1.5))
        goals.append(("faster than OpenCV VNG", "LaplacianDemosaic8To" + out,
                      "opencv/BayerGR2BGR_VNG", ">=", 5.0))
        goals.append(("no slower than OpenCV bilinear", "LaplacianDemosaic8To" + out, peer,
                      ">=", 1.0))
        goals.append(("faster than libdc1394 SIMPLE", "BlockDemosaic8To" + out,
                      "dc1394/SIMPLE", ">=", 2.0))
        for form in ("avx2", "sse2"):
            goals.append(("near a read-write of the output", "ApplyColorMatrix%s/%s" % (out, form),
                          "bound/inplace/" + out, "<=", 1.5))
    goals.append(("no slower than method 2", "FourPlaneDemosaic8To32", "EdgeSense8To32",
                  "<=", 1.0))
    for out in ("24", "32"):
        for wide, narrow in (("Grey16To", "Grey8To"), ("Fast16To", "Fast8To"),
                             ("EdgeSense16To", "EdgeSense8To"),
                             ("LaplacianDemosaic16To", "LaplacianDemosaic8To"),
                             ("BlockDemosaicTwoPass16To", "BlockDemosaic8To")):
            goals.append(("16-bit near the 8-bit figure", wide + out, narrow + out, "<=", 1.2))

    rows = []
    for what, case, ref, sense, goal in goals:
        if case not in medians or ref not in medians:
            continue
        if sense == ">=":
            figure = medians[ref] / medians[case]
            met = figure >= goal
        else:
            figure = medians[case] / medians[ref]
            met = figure <= goal
        rows.append((case, what, ref, "%.2f" % figure, "%s %.1f" % (sense, goal),
                     "yes" if met else "NO"))
    if not rows:
        return []
    head = ("case", "target", "against", "figure", "goal", "met")
    widths = [max(len(r[i]) for r in rows + [head]) for i in range(len(head))]

    def line(r):
        return "| " + " | ".join("{:<{}}".format(c, w) for c, w in zip(r, widths)) + " |"

    return [line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r)
                                                                              for r in rows]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    medians, labels, repetitions = load(sys.argv[1])
    if len(sys.argv) == 3:
        with open(sys.argv[2]) as f:
            order = [line.strip() for line in f if line.strip()]
    else:
        order = list(dict.fromkeys(medians))
    print("1280 x 1024 frame, single thread, medians of %d interleaved repetitions." % repetitions)
    print("peer/vobx: how many times faster than the nearest peer; vobx/memcpy: time over a")
    print("memcpy of one output frame of the same depth.")
    print()
    print("\n".join(table(medians, labels, order)))
    goals = targets(medians)
    if goals:
        print()
        print("Targets (figure: reference time over case time for >=, case over reference")
        print("for <=):")
        print()
        print("\n".join(goals))


if __name__ == "__main__":
    main()
