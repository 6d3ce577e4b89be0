"""The package as its users meet it: the converter's workers, out= reuse, the refusals, the
interpreter lock released during a conversion, and the input read where it lies."""

import os
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import vobx


def frame(rng, height, width, dtype=np.uint8):
    if np.dtype(dtype).itemsize == 1:
        return rng.integers(0, 256, (height, width), dtype=np.uint8)
    return rng.integers(0, 65536, (height, width), dtype=np.uint16).astype(dtype)


@pytest.fixture(scope="module")
def large():
    # Above the size from which the converter shares a frame among its workers.
    rng = np.random.default_rng(21)
    return {8: frame(rng, 1024, 1280), 16: frame(rng, 1024, 1280, ">u2")}


@pytest.mark.parametrize(
    "bits,method,depth,options",
    [(8, 1, 24, {}), (8, 2, 32, {"saturation": 1.3}), (8, 3, 24, {"gamma": 1.6}),
     (8, 8, 24, {"flip_y": True}), (8, 9, 32, {}), (16, 2, 48, {"matrix_index": 14}),
     (16, 3, 24, {"flip_x": True}), (16, 8, 48, {"contrast": 1.2})],
)
def test_converter_workers_give_the_bytes_of_one_thread(large, bits, method, depth, options):
    raw = large[bits]
    one = vobx.demosaic(raw, "GRBG", method, depth=depth, **options)
    for threads in (2, 4, 7):
        converter = vobx.Converter(threads=threads)
        assert converter.threads == threads
        assert np.array_equal(converter.demosaic(raw, "GRBG", method, depth=depth, **options), one)


@pytest.mark.parametrize(
    "height,width,method",
    [(h, w, m) for h, w in ((2, 2), (6, 10), (26, 38), (34, 4)) for m in (1, 2, 3, 8)
     if not (m in (1, 3) and w < 4 or m == 3 and h < 4)],
)
def test_small_frames_split_among_all_workers(height, width, method):
    rng = np.random.default_rng(height * width)
    raw = frame(rng, height, width)
    converter = vobx.Converter(threads=5, min_pixels=0)
    assert np.array_equal(converter.demosaic(raw, "BGGR", method),
                          vobx.demosaic(raw, "BGGR", method))


def test_out_is_reused():
    rng = np.random.default_rng(22)
    first, second = frame(rng, 8, 12), frame(rng, 8, 12)
    out = vobx.demosaic(first, "RGGB", 2)
    result = vobx.demosaic(second, "RGGB", 2, out=out)
    assert result is out
    assert np.array_equal(out, vobx.demosaic(second, "RGGB", 2))
    made = vobx.output_array(8, 12, 32)
    converter = vobx.Converter(threads=2)
    assert converter.demosaic(first, "RGGB", 9, out=made) is made
    rgb = vobx.demosaic(first, "RGGB", 2, out=out, rgb=True)
    assert np.shares_memory(rgb, out) and np.array_equal(rgb, out[..., ::-1])


def refusal(message, error=ValueError):
    return error, message


REFUSALS = [
    ("float frame", lambda r: r.astype(np.float32), {}, refusal("must be uint8")),
    ("int16 frame", lambda r: r.astype(np.int16), {}, refusal("must be uint8")),
    ("3-D frame", lambda r: r.reshape(8, 6, 2), {}, refusal("2-D array")),
    ("list", lambda r: r.tolist(), {}, refusal("numpy array", TypeError)),
    ("every other column", lambda r: r[:, ::2], {}, refusal("not C-contiguous")),
    ("every other row", lambda r: r[::2], {}, refusal("not C-contiguous")),
    ("transposed", lambda r: r.T, {}, refusal("not C-contiguous")),
    ("upside-down view", lambda r: r[::-1], {}, refusal("not C-contiguous")),
    ("odd width", lambda r: r[:, :11].copy(), {}, refusal("must be even")),
    ("odd height", lambda r: r[:7].copy(), {}, refusal("must be even")),
    ("too narrow for method 1", lambda r: r[:, :2].copy(), {"method": 1},
     refusal("at least 4 x 2")),
    ("too low for method 3", lambda r: r[:2].copy(), {"method": 3}, refusal("at least 4 x 4")),
    ("unknown pattern", None, {"pattern": "RGBG"}, refusal("unknown pattern")),
    ("lower-case pattern", None, {"pattern": "rggb"}, refusal("unknown pattern")),
    ("unknown method number", None, {"method": 5}, refusal("unknown method")),
    ("unknown method name", None, {"method": "bilinear"}, refusal("unknown method")),
    ("method as float", None, {"method": 2.0}, refusal("method must be", TypeError)),
    ("unknown depth", None, {"depth": 16}, refusal("depth must be")),
    ("48 bits from 8", None, {"depth": 48}, refusal("needs 16-bit input")),
    ("grey output of colour", None, {"depth": 8}, refusal("monochrome")),
    ("method 9 to 24 bits", None, {"method": 9, "depth": 24}, refusal("method 9")),
    ("method 9 of 16-bit", lambda r: r.astype(np.uint16), {"method": 9, "depth": 32},
     refusal("method 9")),
    ("bits of 8-bit input", None, {"bits": 12}, refusal("bits must be 8")),
    ("bits out of range", lambda r: r.astype(np.uint16), {"bits": 17}, refusal("from 9 to 16")),
    ("packed uint16", lambda r: r.astype(np.uint16), {"packed": True}, refusal("must be uint8")),
    ("packed row length", None, {"packed": True}, refusal("multiple of 3")),
    ("adjustment without matrix", None, {"matrix_index": 0, "saturation": 2}, refusal("no effect")),
    ("matrix with index 3", None, {"matrix": np.eye(3), "matrix_index": 3}, refusal("15")),
    ("matrix shape", None, {"matrix": np.eye(4)}, refusal("3 x 3")),
    ("matrix of NaN", None, {"matrix": np.full((3, 3), np.nan)}, refusal("finite")),
    ("saturation and sat_u", None, {"saturation": 1, "sat_u": 2}, refusal("not both")),
    ("white and gain", None, {"white": (1, 1, 1), "gain": 2}, refusal("not both")),
    ("white without saturation", None, {"white": (1, 1, 1), "saturation": 0}, refusal("0.05")),
    ("matrix index 17", None, {"matrix_index": 17}, refusal("from 0 to 16")),
    ("colour of monochrome", None, {"pattern": "MONO", "saturation": 2}, refusal("monochrome")),
    ("gamma 0", None, {"gamma": 0}, refusal("gamma must be")),
    ("infinite hue", None, {"hue": float("inf")}, refusal("finite")),
    ("huge brightness", None, {"brightness": 1e9}, refusal("32-bit range")),
    ("tone table size", None, {"tone_table": range(255)}, refusal("256 levels")),
    ("tone table values", None, {"tone_table": range(1, 257)}, refusal("0 to 255")),
    ("tone table and gamma", None, {"tone_table": range(256), "gamma": 2},
     refusal("give it or them")),
    ("out of another shape", None, {"out": np.zeros((8, 12, 3), np.uint8)}, refusal("of shape")),
    ("out contiguous", None, {"out": np.zeros((8, 12, 3), np.uint8)[:8, :12]}, refusal("of shape")),
    ("out top-down in memory", None, {"out": np.zeros((8, 14, 3), np.uint8)}, refusal("layout")),
    ("out of another dtype", None, {"out": np.zeros((8, 14, 3), np.uint16)}, refusal("uint8")),
    ("out not an array", None, {"out": bytearray(8 * 14 * 3)}, refusal("numpy array", TypeError)),
]


@pytest.mark.parametrize("name,change,options,expected", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_name_the_reason(name, change, options, expected):
    rng = np.random.default_rng(23)
    raw = frame(rng, 8, 14) if change is None else change(frame(rng, 8, 12))
    options = dict(options)
    pattern = options.pop("pattern", "RGGB")
    method = options.pop("method", 2)
    error, message = expected
    for convert in (vobx.demosaic, vobx.Converter(threads=2).demosaic):
        with pytest.raises(error, match=message):
            convert(raw, pattern, method, **options)


def test_a_refused_call_writes_nothing():
    rng = np.random.default_rng(24)
    out = vobx.demosaic(frame(rng, 8, 12), "RGGB", 2)
    before = out.copy()
    with pytest.raises(ValueError):
        vobx.demosaic(frame(rng, 8, 12), "RGGB", 2, out=out, gamma=-1)
    assert np.array_equal(out, before) and out.any()
    out.flags.writeable = False
    with pytest.raises(ValueError, match="read-only"):
        vobx.demosaic(frame(rng, 8, 12), "RGGB", 2, out=out)
    assert np.array_equal(out, before)


def test_extension_checks_buffers_itself():
    # Called directly, the extension refuses what would read or write outside a buffer.
    from vobx import _vobx

    settings = _vobx.Settings(2, False, False, 0, None, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0, None, None,
                              None, None, None, 0, 16)
    raw = np.zeros((8, 12), np.uint8)
    good = vobx.output_array(8, 12, 24)
    cases = [
        (good, raw[:, :10], 12, 8, 24, "C-contiguous"),
        (good, raw[:6], 12, 8, 24, "exactly one frame"),
        (good, raw, 12, 8, 32, "layout"),
        (vobx.output_array(8, 12, 24)[::-1], raw, 12, 8, 24, "layout"),
        (vobx.output_array(6, 12, 24), raw, 12, 8, 24, "layout"),
        (good, raw, 12, 7, 24, "even"),
        (good, raw, 12, 8, 12, "depth"),
    ]
    for out, source, width, height, depth, message in cases:
        with pytest.raises(ValueError, match=message):
            _vobx.convert(None, out, source, width, height, 0, 0, False, False, False, depth,
                          settings)


def test_the_interpreter_lock_is_released_while_a_frame_converts():
    # With a long switch interval the converting thread keeps the lock until it blocks or
    # releases it, so this thread runs while `inside` is set only if the conversion
    # released it. A conversion holding it would end first and clear the flag.
    raw = np.random.default_rng(25).integers(0, 256, (3648, 5472), dtype=np.uint8)
    out = vobx.output_array(3648, 5472, 32)
    state = {"inside": False}
    finished = threading.Event()

    def convert():
        state["inside"] = True
        vobx.demosaic(raw, "RGGB", 3, depth=32, out=out)
        state["inside"] = False
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(60.0)
    try:
        worker = threading.Thread(target=convert)
        worker.start()
        seen_inside = False
        while not finished.is_set():
            if state["inside"]:
                seen_inside = True
                break
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    assert seen_inside


def test_the_input_is_read_where_it_lies(tmp_path):
    # In a fresh process, converting a 48 MB frame into an output made beforehand must not
    # raise the peak resident memory by anything near the frame's size.
    script = textwrap.dedent(
        """
        import resource
        import numpy as np
        import vobx

        raw = np.full((4000, 6000), 0x1234, np.uint16)
        out = vobx.output_array(4000, 6000, 24)
        out[...] = 1
        converter = vobx.Converter(threads=4)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        converter.demosaic(raw, "RGGB", 2, depth=24, out=out)
        vobx.demosaic(raw, "RGGB", 8, depth=24, out=out)
        after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        print((after - before) * 1024, raw.nbytes)
        """
    )
    result = subprocess.run([sys.executable, "-P", "-c", script], check=True,
                            capture_output=True, text=True, env=dict(os.environ))
    growth, frame_bytes = map(int, result.stdout.split())
    assert growth < frame_bytes // 8


def test_options_of_one_call_never_carry_into_the_next():
    # Calls with the same options share their settings; any other option, input class or
    # method builds its own.
    rng = np.random.default_rng(26)
    raw8 = frame(rng, 8, 12)
    raw16 = raw8.astype(np.uint16) << 8
    sequence = [
        (raw8, 2, {"gamma": 1.5}), (raw8, 2, {"gamma": 2.0}), (raw8, 2, {"gamma": 1.5}),
        (raw8, 3, {"gamma": 1.5}), (raw16, 2, {"gamma": 1.5, "depth": 24}),
        (raw8, 2, {"gamma": 1.5, "flip_y": True}), (raw8, 2, {"gamma": 1.5, "saturation": 2}),
        (raw8, 2, {"gamma": 1.5}),
    ]
    fresh = []
    for raw, method, options in sequence:
        fresh.append(vobx.demosaic(raw, "RGGB", method, **options).copy())
        vobx.demosaic(raw8, "GRBG", 1, gain=0.5)  # another call's settings in between
    for (raw, method, options), expected in zip(sequence, fresh):
        assert np.array_equal(vobx.demosaic(raw, "RGGB", method, **options), expected)
    assert not np.array_equal(fresh[0], fresh[1]) and not np.array_equal(fresh[0], fresh[6])
    vobx.demosaic(raw8, "RGGB", 2, matrix_index=1)
    with pytest.raises(ValueError, match="from 0 to 16"):
        vobx.demosaic(raw8, "RGGB", 2, matrix_index=True)


def test_python_threads_convert_at_once(large):
    # Each thread with a converter of its own, and two threads sharing one (its calls take
    # turns): every result is the frame's own, as one thread converts it alone.
    raws = [np.ascontiguousarray(large[8][:, ::-1]), large[8], np.ascontiguousarray(large[8][::-1])]
    expected = [vobx.demosaic(raw, "GBRG", 2) for raw in raws]
    shared = vobx.Converter(threads=3)
    jobs = [(vobx.Converter(threads=2), 0), (vobx.Converter(threads=2), 1), (shared, 2),
            (shared, 0), (None, 1)]
    start = threading.Barrier(len(jobs))
    results = [None] * len(jobs)

    def work(index, converter, frame_index):
        convert = converter.demosaic if converter else vobx.demosaic
        start.wait()
        results[index] = [convert(raws[frame_index], "GBRG", 2) for _ in range(5)]

    threads = [threading.Thread(target=work, args=(i, c, f)) for i, (c, f) in enumerate(jobs)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for (_, frame_index), images in zip(jobs, results):
        assert all(np.array_equal(image, expected[frame_index]) for image in images)


def test_unaligned_frames_convert_as_aligned_ones():
    # A frame read from a file or a network buffer may start at an odd address.
    rng = np.random.default_rng(27)
    aligned = frame(rng, 8, 12, "<u2")
    storage = bytearray(aligned.nbytes + 1)
    unaligned = np.frombuffer(storage, "<u2", count=aligned.size, offset=1).reshape(8, 12)
    unaligned[...] = aligned
    assert not unaligned.flags.aligned
    for method, depth, options in [(1, 24, {}), (2, 48, {}), (3, 32, {"gamma": 1.5}),
                                   (8, 24, {"bits": 12}), (0, 48, {})]:
        assert np.array_equal(vobx.demosaic(unaligned, "RGGB", method, depth=depth, **options),
                              vobx.demosaic(aligned, "RGGB", method, depth=depth, **options))
