"""The Python package against OpenCV's cvtColor in one process, and the package's call against
the library's own: the median call of interleaved rounds, milliseconds per frame.

    PYTHONPATH=build/default/python /usr/bin/python3 -P bench/python_bench.py \
        [--cxx build/default/bench/vobx_bench] [--rounds N]

Noise frames of 1280 x 1024 and 5472 x 3648, 8- and 16-bit (least significant byte first),
phase GRBG, 24-bit output: method 2 beside OpenCV's bilinear and edge-aware conversions, on
one thread and on a converter of 8 workers (OpenCV with as many threads). With --cxx, the
library's benchmark program times the same conversions through the C++ parallel converter
(its cases parallel/method2/...), and the Python call's overhead over them is printed.
"""

import argparse
import json
import statistics
import subprocess
import time

import cv2
import numpy as np

import vobx

SIZES = [(1280, 1024), (5472, 3648)]


def frame(width, height, bits):
    rng = np.random.default_rng(width + bits)
    if bits == 8:
        return rng.integers(0, 256, (height, width), dtype=np.uint8)
    return rng.integers(0, 65536, (height, width), dtype=np.uint16).astype("<u2")


def cases(workers):
    """(name, size, bits, threads, call) for every timed call."""
    converters = {1: vobx.Converter(threads=1), workers: vobx.Converter(threads=workers)}
    out = []
    for width, height in SIZES:
        for bits in (8, 16):
            raw = frame(width, height, bits)
            target = vobx.output_array(height, width, 24)
            for threads, converter in converters.items():
                def run_vobx(c=converter, r=raw, t=target):
                    c.demosaic(r, "GRBG", 2, depth=24, out=t)

                ocv_out = np.empty((height, width, 3), raw.dtype)

                def run_cv(r=raw, o=ocv_out, t=threads):
                    cv2.setNumThreads(t)
                    cv2.cvtColor(r, cv2.COLOR_BayerGB2BGR, dst=o)

                def run_cv_ea(r=raw, o=ocv_out, t=threads):
                    cv2.setNumThreads(t)
                    cv2.cvtColor(r, cv2.COLOR_BayerGB2BGR_EA, dst=o)

                size = f"{width}x{height}"
                out.append(("vobx method 2", size, bits, threads, run_vobx))
                out.append(("cv2 bilinear", size, bits, threads, run_cv))
                out.append(("cv2 edge-aware", size, bits, threads, run_cv_ea))
    return out


def time_call(call, seconds):
    """Seconds of each call made during `seconds` (after one call not timed)."""
    call()
    times = []
    end = time.perf_counter() + seconds
    while True:
        start = time.perf_counter()
        call()
        stop = time.perf_counter()
        times.append(stop - start)
        if stop >= end:
            return times


def call_overhead(seconds):
    """Microseconds of a call on a 2 x 2 frame: what the package adds to any conversion."""
    raw = np.zeros((2, 2), np.uint8)
    target = vobx.output_array(2, 2, 24)
    return statistics.median(
        time_call(lambda: vobx.demosaic(raw, "GRBG", 2, depth=24, out=target), seconds)) * 1e6


def library_times(program, workers):
    """ms per frame of the same conversions through the C++ parallel converter: the median of
    three runs (the program's first case also pays for making its frames)."""
    result = subprocess.run(
        [program, f"--benchmark_filter=^parallel/method2/(8|16)/[0-9x]+/threads:(1|{workers})/",
         "--benchmark_format=json", "--benchmark_min_time=0.2", "--benchmark_repetitions=3",
         "--benchmark_report_aggregates_only=true"],
        check=True, capture_output=True, text=True)
    times = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        _, _, bits, size, threads = entry["run_name"].split("/")[:5]
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[entry["time_unit"]]
        times[(size, int(bits), int(threads.split(":")[1]))] = entry["real_time"] * scale
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=0.3, help="per case and round")
    parser.add_argument("--workers", type=int, default=8)
    parser.add_argument("--cxx", help="the library's benchmark program, for the call overhead")
    args = parser.parse_args()

    timed = cases(args.workers)
    samples = {id(c): [] for c in timed}
    cxx_samples = {}
    # Rounds alternate between the calls here and the library's program, so that both see
    # the same machine.
    for _ in range(args.rounds):
        for case in timed:
            samples[id(case)] += time_call(case[4], args.seconds)
        if args.cxx:
            for key, ms in library_times(args.cxx, args.workers).items():
                cxx_samples.setdefault(key, []).append(ms)
    cxx = {key: statistics.median(values) for key, values in cxx_samples.items()}

    print(f"{'call':16} {'frame':>10} {'bits':>4} {'threads':>7} {'ms':>9} {'C++ ms':>9} "
          f"{'overhead':>8}")
    for case in timed:
        name, size, bits, threads, _ = case
        ms = statistics.median(samples[id(case)]) * 1e3
        line = f"{name:16} {size:>10} {bits:>4} {threads:>7} {ms:9.3f}"
        if name.startswith("vobx") and (size, bits, threads) in cxx:
            base = cxx[(size, bits, threads)]
            line += f" {base:9.3f} {100 * (ms - base) / base:7.1f}%"
        print(line)
    overhead = call_overhead(args.seconds)
    print(f"\nA call on a 2 x 2 frame (the package's own cost per call): {overhead:.1f} us")
    for key in sorted(k for k in cxx if k[0] == f"{SIZES[0][0]}x{SIZES[0][1]}"):
        print(f"  {100 * overhead * 1e-3 / cxx[key]:.1f}% of the C++ call at {key[0]}, "
              f"{key[1]}-bit, {key[2]} thread(s) ({cxx[key]:.3f} ms)")


if __name__ == "__main__":
    main()
