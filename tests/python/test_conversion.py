"""Results of vobx.demosaic against the vobx program on the same frames: every byte of the
library's buffer, and the top-down picture a .png file of the program holds."""

import itertools
import re
import subprocess

import numpy as np
import pytest

import vobx
from conftest import PIXEL_FORMATS, buffer_rows, memory_rows

PHASES = ["RGGB", "GRBG", "BGGR", "GBRG"]

# (method, depth) pairs each input class converts; method 9 takes 8-bit input to 32 bits.
METHOD_DEPTHS_8 = [(1, 24), (2, 24), (3, 24), (8, 24), (1, 32), (2, 32), (3, 32), (8, 32), (9, 32)]
METHOD_DEPTHS_16 = [(m, d) for m in (1, 2, 3, 8) for d in (24, 32, 48)]


def random_frame(rng, height, width, dtype):
    if dtype.itemsize == 1:
        return rng.integers(0, 256, (height, width), dtype=np.uint8)
    return rng.integers(0, 65536, (height, width), dtype=np.uint16).astype(dtype)


def packed_frame(rng, height, width):
    return rng.integers(0, 256, (height, width // 2 * 3), dtype=np.uint8)


def check_same(image, buffer, width, height, depth):
    assert np.array_equal(memory_rows(image, depth), buffer_rows(buffer, width, height, depth))


CASES = (
    [("8", m, d, p) for (m, d), p in itertools.product(METHOD_DEPTHS_8, PHASES)]
    + [(f, m, d, p) for f in ("16le", "16be")
       for (m, d), p in itertools.product(METHOD_DEPTHS_16, PHASES)]
    + [("12p", m, d, p) for m in (1, 2, 3, 8) for d in (24, 32) for p in PHASES]
)


@pytest.mark.parametrize("pixel_format,method,depth,pattern", CASES)
def test_bytes_equal_the_library(program, pixel_format, method, depth, pattern):
    rng = np.random.default_rng(hash((pixel_format, method, depth, pattern)) % 2**32)
    # 22 columns: 24-bit rows of 66 bytes, padded to 68 in the library's buffer.
    height, width = 12, 22
    if pixel_format == "12p":
        raw = packed_frame(rng, height, width)
        image = vobx.demosaic(raw, pattern, method, depth=depth, packed=True)
    else:
        raw = random_frame(rng, height, width, PIXEL_FORMATS[pixel_format])
        image = vobx.demosaic(raw, pattern, method, depth=depth)
    expected = program.buffer(raw, width, height, pattern, pixel_format, method, depth)
    check_same(image, expected, width, height, depth)


@pytest.mark.parametrize(
    "method,flips",
    [(m, f) for m in (1, 2, 8) for f in ((), ("flip_x",), ("flip_y",), ("flip_x", "flip_y"))],
)
@pytest.mark.parametrize("pixel_format", ["8", "16le", "12p"])
def test_top_down_picture_equals_the_programs_png(program, method, flips, pixel_format):
    # Methods 1 (two-pass) and 8 take blocks in output order, so a flipped picture is not
    # the mirror of the unflipped one: only the program's own orientation gives its bytes.
    rng = np.random.default_rng(7)
    height, width = 10, 16
    options = {flip: True for flip in flips}
    depth = 48 if pixel_format == "16le" else 24
    if pixel_format == "12p":
        raw = packed_frame(rng, height, width)
        options["packed"] = True
    else:
        raw = random_frame(rng, height, width, PIXEL_FORMATS[pixel_format])
    image = vobx.demosaic(raw, "GRBG", method, depth=depth, **options)
    flags = ["--" + flip.replace("_", "-") for flip in flips]
    picture = program.picture(raw, width, height, "GRBG", pixel_format, method, depth, flags)
    assert image.shape == picture.shape and image.dtype == picture.dtype
    assert np.array_equal(image, picture)
    rgb = vobx.demosaic(raw, "GRBG", method, depth=depth, rgb=True, **options)
    assert np.array_equal(rgb, picture[..., ::-1])


@pytest.mark.parametrize(
    "pattern,method,depth",
    [(p, m, d) for p in ("RGRG", "GBGB", "MYYC", "YCYC", "MYMY")
     for m, d in ((1, 24), (2, 32), (3, 24), (8, 24), (9, 32))]
    + [(p, 0, d) for p in ("MONO", "Intr") for d in (8, 24, 32)]
    + [("GRBG", 0, 24)],
)
def test_two_field_complementary_and_monochrome_codes(program, pattern, method, depth):
    rng = np.random.default_rng(11)
    height, width = 8, 12
    raw = random_frame(rng, height, width, np.dtype(np.uint8))
    image = vobx.demosaic(raw, pattern, method, depth=depth)
    expected = program.buffer(raw, width, height, pattern, "8", method, depth)
    check_same(image, expected, width, height, depth)


@pytest.mark.parametrize("pixel_format", ["16le", "16be"])
@pytest.mark.parametrize("pattern,depth", [("MONO", 8), ("MONO", 48), ("Intr", 24)])
def test_monochrome_16_bit(program, pixel_format, pattern, depth):
    rng = np.random.default_rng(12)
    raw = random_frame(rng, 6, 8, PIXEL_FORMATS[pixel_format])
    image = vobx.demosaic(raw, pattern, 0, depth=depth)
    check_same(image, program.buffer(raw, 8, 6, pattern, pixel_format, 0, depth), 8, 6, depth)


def test_native_order_uint16_is_read_as_the_machine_stores_it(program):
    rng = np.random.default_rng(3)
    raw = rng.integers(0, 65536, (8, 12), dtype=np.uint16)
    image = vobx.demosaic(raw, "BGGR", 2)
    native = "16le" if raw.dtype.byteorder == "=" and np.little_endian else "16be"
    check_same(image, program.buffer(raw, 12, 8, "BGGR", native, 2, 48), 12, 8, 48)


def widened(samples, bits):
    values = samples.astype(np.uint32) & ((1 << bits) - 1)
    return ((values << (16 - bits)) | (values >> (2 * bits - 16))).astype(np.uint16)


@pytest.mark.parametrize("bits", [10, 12, 14])
@pytest.mark.parametrize("method,depth", [(1, 24), (2, 48), (3, 32), (8, 48)])
def test_right_aligned_samples_are_widened_to_full_scale(program, tmp_path, bits, method, depth):
    # N-bit samples become 16-bit ones with their top bits repeated below; the bits above N
    # are ignored. They reach the kernel through a 16-bit table, so the frame widened
    # beforehand is converted through a neutral tone table, which takes the same road.
    rng = np.random.default_rng(bits)
    raw = rng.integers(0, 65536, (10, 12), dtype=np.uint16)
    image = vobx.demosaic(raw, "RGGB", method, depth=depth, bits=bits)
    identity = tmp_path / "identity.bin"
    identity.write_bytes(bytes(range(256)))
    wide = widened(raw, bits)
    expected = program.buffer(wide, 12, 10, "RGGB", "16le", method, depth,
                              ["--tone-table", str(identity)])
    check_same(image, expected, 12, 10, depth)
    full = np.zeros_like(raw) + ((1 << bits) - 1)
    white = vobx.demosaic(full, "RGGB", method, depth=48, bits=bits)
    assert (white == 0xFFFF).all()


def fixed(matrix):
    """Fixed-point 4.12 values of an RGB matrix, rows and columns blue, green, red, fourth."""
    m = np.clip(np.asarray(matrix, np.float64), -8.0, 7.999)
    values = []
    for row in m[::-1]:
        values += [int(np.trunc(v * 4096)) for v in row[::-1]] + [0]
    return ",".join(map(str, values))


MATRIX = [[1.3, -0.2, -0.1], [-0.15, 1.25, -0.1], [0.05, -0.45, 1.4]]

COLOUR_CASES = [
    ({"matrix": MATRIX}, ["--matrix-index", "16", "--custom-matrix", fixed(MATRIX)]),
    ({"matrix": [[9.5, 0, 0], [0, -9, 0], [0, 0, 0.0002]]},
     ["--matrix-index", "16", "--custom-matrix", fixed([[9.5, 0, 0], [0, -9, 0], [0, 0, 0.0002]])]),
    ({"matrix": MATRIX, "saturation": 1.4},
     ["--matrix-index", "15", "--custom-matrix", fixed(MATRIX), "--saturation", "1.4"]),
    ({"sat_u": 0.5, "sat_v": 1.7, "hue": 20.0},
     ["--sat-u", "0.5", "--sat-v", "1.7", "--hue", "20"]),
    ({"gain": 1.2, "wb_u": 0.1, "wb_v": -0.05},
     ["--gain", "1.2", "--wb-u", "0.1", "--wb-v", "-0.05"]),
    ({"white": (1.1, 1.0, 0.8)}, ["--white", "1.1,1,0.8"]),
    ({"matrix_index": 14}, ["--matrix-index", "14"]),
    ({"matrix_index": 5, "saturation": 0.3}, ["--matrix-index", "5", "--saturation", "0.3"]),
    ({"gamma": 1.8}, ["--gamma", "180"]),
    ({"gamma": 0.6, "contrast": 1.3, "brightness": -0.05},
     ["--gamma", "60", "--contrast", "130", "--brightness", "-500"]),
    ({"gamma": 2.2, "saturation": 1.5}, ["--gamma", "220", "--saturation", "1.5"]),
]


@pytest.mark.parametrize("options,flags", COLOUR_CASES)
@pytest.mark.parametrize("pixel_format,depth", [("8", 24), ("8", 32), ("16be", 48), ("16le", 24)])
def test_colour_and_tone_equal_the_library(program, options, flags, pixel_format, depth):
    rng = np.random.default_rng(5)
    raw = random_frame(rng, 8, 12, PIXEL_FORMATS[pixel_format])
    image = vobx.demosaic(raw, "GBRG", 2, depth=depth, **options)
    expected = program.buffer(raw, 12, 8, "GBRG", pixel_format, 2, depth, flags)
    check_same(image, expected, 12, 8, depth)


@pytest.mark.parametrize("pixel_format,depth", [("8", 24), ("16le", 48), ("12p", 32)])
def test_tone_table_equals_the_library(program, tmp_path, pixel_format, depth):
    rng = np.random.default_rng(6)
    table = (255 * (np.arange(256) / 255.0) ** 0.45).astype(np.uint8)
    path = tmp_path / "tone.bin"
    path.write_bytes(table.tobytes())
    if pixel_format == "12p":
        raw = packed_frame(rng, 8, 12)
        image = vobx.demosaic(raw, "RGGB", 3, depth=depth, packed=True, tone_table=table)
    else:
        raw = random_frame(rng, 8, 12, PIXEL_FORMATS[pixel_format])
        image = vobx.demosaic(raw, "RGGB", 3, depth=depth, tone_table=list(table))
    expected = program.buffer(raw, 12, 8, "RGGB", pixel_format, 3, depth,
                              ["--tone-table", str(path)])
    check_same(image, expected, 12, 8, depth)


def test_method_names_equal_their_numbers():
    rng = np.random.default_rng(8)
    raw = random_frame(rng, 8, 12, np.dtype(np.uint8))
    for name, number in vobx.METHODS.items():
        depth = 32 if number == 9 else 24
        assert np.array_equal(vobx.demosaic(raw, "RGGB", name, depth=depth),
                              vobx.demosaic(raw, "RGGB", number, depth=depth))


def test_default_outputs():
    rng = np.random.default_rng(9)
    cases = [
        (random_frame(rng, 4, 6, np.dtype(np.uint8)), "RGGB", 2, {}, (4, 6, 3), np.uint8),
        (random_frame(rng, 4, 6, np.dtype(">u2")), "RGGB", 2, {}, (4, 6, 3), np.uint16),
        (random_frame(rng, 4, 6, np.dtype(np.uint8)), "RGGB", 9, {}, (4, 6, 4), np.uint8),
        (random_frame(rng, 4, 6, np.dtype(np.uint8)), "MONO", 2, {}, (4, 6), np.uint8),
        (packed_frame(rng, 4, 6), "RGGB", 2, {"packed": True}, (4, 6, 3), np.uint8),
    ]
    for raw, pattern, method, options, shape, dtype in cases:
        image = vobx.demosaic(raw, pattern, method, **options)
        assert image.shape == shape and image.dtype == dtype


@pytest.mark.parametrize("pattern", PHASES)
@pytest.mark.parametrize("method", [2, 3])
def test_pattern_names_the_top_left_two_by_two(pattern, method):
    # Gradients are interpolated exactly away from the borders, so a picture mosaiced in the
    # named arrangement comes back as it was, blue, green, red in memory.
    y, x = np.mgrid[0:32, 0:32]
    truth = np.dstack([x * 5, y * 6, 40 + x + y]).astype(np.uint8)
    channel = {"B": 0, "G": 1, "R": 2}
    raw = np.empty((32, 32), np.uint8)
    for (dy, dx), colour in zip([(0, 0), (0, 1), (1, 0), (1, 1)], pattern):
        raw[dy::2, dx::2] = truth[dy::2, dx::2, channel[colour]]
    image = vobx.demosaic(raw, pattern, method)
    assert np.array_equal(image[4:-4, 4:-4], truth[4:-4, 4:-4])
    assert np.array_equal(vobx.demosaic(raw, pattern, method, rgb=True)[4:-4, 4:-4],
                          truth[4:-4, 4:-4, ::-1])


def test_every_code_of_the_program(program, tmp_path):
    # The package's codes are the program's, each converting as the program converts it.
    refused = subprocess.run(
        [program.path, "convert", "-o", str(tmp_path / "x.png"), "--code", "?"],
        capture_output=True, text=True)
    assert refused.returncode != 0
    known = re.search(r"known codes: ([^)]*)\)", refused.stderr).group(1).split()
    assert known == list(vobx.CODES)
    rng = np.random.default_rng(13)
    raw = random_frame(rng, 8, 12, np.dtype(np.uint8))
    for code in known:
        depth = 8 if vobx.CODES[code][3] else 24  # the default output of monochrome codes
        image = vobx.demosaic(raw, code, 1)
        check_same(image, program.buffer(raw, 12, 8, code, "8", 1, depth), 12, 8, depth)
