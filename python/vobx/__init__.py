"""Raw camera frames to colour and grey images, over numpy arrays.

``vobx.demosaic(raw, pattern, method=2, ...)`` converts one frame on the calling thread;
``vobx.Converter(threads=N).demosaic(...)`` takes the same arguments and shares large frames
among a team of worker threads, to the same bytes. The input array is read where it lies
(never copied) and the interpreter lock is released while a frame converts.

The result is a top-down ``(height, width, 3)`` array with blue, green, red in memory, as
OpenCV keeps them (``(height, width, 4)`` for 32-bit output, ``(height, width)`` for 8-bit
grey); ``rgb=True`` gives a view in red, green, blue order. Its rows lie bottom row first in
memory, as the conversion writes them, so the array's row stride is negative; pass it back as
``out=`` to convert the next frame into the same memory.
"""

import sys

import numpy as np

from . import _vobx

__all__ = ["CODES", "METHODS", "Converter", "demosaic", "output_array"]
__version__ = "@PROJECT_VERSION@"

# The phase of each code is its top-left 2 x 2 (the first row of the first field for the
# two-field codes): (firstRowBlue, firstPixelGreen, interlaced, monochrome, complementary).
CODES = {
    "RGGB": (0, 0, 0, 0, 0),
    "GRBG": (0, 1, 0, 0, 0),
    "BGGR": (1, 0, 0, 0, 0),
    "GBRG": (1, 1, 0, 0, 0),
    "RGRG": (0, 0, 1, 0, 0),
    "GRGR": (0, 1, 1, 0, 0),
    "BGBG": (1, 0, 1, 0, 0),
    "GBGB": (1, 1, 1, 0, 0),
    "MYYC": (0, 0, 0, 0, 1),
    "YMCY": (0, 1, 0, 0, 1),
    "CYYM": (1, 0, 0, 0, 1),
    "YCMY": (1, 1, 0, 0, 1),
    "MYMY": (0, 0, 1, 0, 1),
    "YMYM": (0, 1, 1, 0, 1),
    "CYCY": (1, 0, 1, 0, 1),
    "YCYC": (1, 1, 1, 0, 1),
    "MONO": (0, 0, 0, 1, 0),
    "Intr": (0, 0, 1, 1, 0),
}

METHODS = {
    "none": 0,
    "fast": 1,
    "high-quality": 2,
    "laplacian": 3,
    "block": 8,
    "four-plane": 9,
}

# Smallest colour frame of each method; every side must also be even.
_MINIMUM = {1: (4, 2), 3: (4, 4)}

_PIXEL8, _PIXEL16_BIG, _PIXEL16_LITTLE, _PIXEL12_PACKED = 0, 1, 2, 3

_INT32 = (-(2**31), 2**31 - 1)


def _is_integer(value):
    return isinstance(value, (int, np.integer)) and not isinstance(value, bool)


def _method_number(method):
    if isinstance(method, str):
        if method not in METHODS:
            raise ValueError(
                f"unknown method {method!r} (known: {', '.join(METHODS)}, or their numbers "
                f"{', '.join(str(n) for n in METHODS.values())})"
            )
        return METHODS[method]
    if not _is_integer(method):
        raise TypeError(f"method must be a number or a name, not {type(method).__name__}")
    if int(method) not in METHODS.values():
        raise ValueError(
            f"unknown method {method} (known: {', '.join(str(n) for n in METHODS.values())})"
        )
    return int(method)


def _input_layout(raw, packed, bits):
    """The frame's width and library pixel format, or the reason the array cannot be read."""
    if not isinstance(raw, np.ndarray):
        raise TypeError(f"raw must be a numpy array, not {type(raw).__name__}")
    if raw.ndim != 2:
        raise ValueError(f"raw must be a 2-D array (rows of samples), not {raw.ndim}-D")
    if not raw.flags.c_contiguous:
        raise ValueError(
            "raw is not C-contiguous (a strided or transposed view): vobx reads the array "
            "where it lies and never copies it; pass numpy.ascontiguousarray(raw)"
        )
    kind = raw.dtype.newbyteorder("=")
    if packed:
        if raw.dtype != np.uint8:
            raise ValueError(f"packed 12-bit input must be uint8, not {raw.dtype}")
        if bits not in (None, 12):
            raise ValueError("packed input holds 12-bit samples: bits must be 12 or left out")
        if raw.shape[1] % 3 != 0:
            raise ValueError(
                f"packed 12-bit rows hold 3 bytes per 2 samples: {raw.shape[1]} bytes per row "
                "is not a multiple of 3"
            )
        return raw.shape[1] // 3 * 2, _PIXEL12_PACKED, 16
    if raw.dtype == np.uint8:
        if bits not in (None, 8):
            raise ValueError("uint8 input holds 8-bit samples: bits must be 8 or left out")
        return raw.shape[1], _PIXEL8, 16
    if kind == np.dtype(np.uint16):
        if bits is None:
            bits = 16
        if not _is_integer(bits) or not 9 <= bits <= 16:
            raise ValueError(f"bits must be an integer from 9 to 16 for uint16 input, not {bits!r}")
        order = raw.dtype.byteorder
        big = order == ">" or (order == "=" and sys.byteorder == "big")
        return raw.shape[1], _PIXEL16_BIG if big else _PIXEL16_LITTLE, int(bits)
    raise ValueError(
        f"raw must be uint8 (8-bit samples, or packed 12-bit with packed=True) or uint16 "
        f"(16-bit samples in any byte order), not {raw.dtype}"
    )


def _channels(depth):
    return {8: 1, 24: 3, 32: 4, 48: 3}[depth]


def output_array(height, width, depth=24):
    """A zero-filled output array for ``out=``: top-down, its rows bottom-up in memory."""
    if depth not in (8, 24, 32, 48):
        raise ValueError(f"depth must be 8, 24, 32 or 48, not {depth!r}")
    stride = _vobx.output_stride(width, depth)
    dtype = np.dtype("<u2") if depth == 48 else np.dtype(np.uint8)
    channels = _channels(depth)
    # Zero-filled, so the bytes the conversion leaves alone (a fourth byte) are defined.
    rows = np.zeros((height, stride), np.uint8)[::-1, : width * channels * dtype.itemsize]
    image = rows.view(dtype)
    image.shape = (height, width) if channels == 1 else (height, width, channels)
    return image


def _tone_units(name, value, scale):
    if value is None:
        return None
    units = round(float(value) * scale)
    if not _INT32[0] <= units <= _INT32[1]:
        raise ValueError(f"{name} {value!r} is outside the tone record's 32-bit range")
    return units


def _tone_table_bytes(table):
    levels = np.asarray(table)
    if levels.shape != (256,):
        raise ValueError(
            f"tone_table must hold 256 levels, one per 8-bit input level, not shape {levels.shape}"
        )
    if not np.issubdtype(levels.dtype, np.integer) or levels.min() < 0 or levels.max() > 255:
        raise ValueError("tone_table levels must be integers from 0 to 255")
    return levels.astype(np.uint8).tobytes()


def _matrix_rows(matrix):
    m = np.asarray(matrix, dtype=np.float64)
    if m.shape != (3, 3):
        raise ValueError(
            f"matrix must be 3 x 3 (rows and columns red, green, blue), not shape {m.shape}"
        )
    if not np.isfinite(m).all():
        raise ValueError("matrix coefficients must be finite")
    return [list(map(float, row)) for row in m]


def _settings(method, monochrome, pixel_format, bits, flip_x, flip_y, matrix, matrix_index,
              saturation, sat_u, sat_v, hue, gain, wb_u, wb_v, white, gamma, contrast,
              brightness, tone_table):
    adjustments = {
        "saturation": saturation, "sat_u": sat_u, "sat_v": sat_v, "hue": hue, "gain": gain,
        "wb_u": wb_u, "wb_v": wb_v, "white": white,
    }
    given = [name for name, value in adjustments.items() if value is not None]
    if saturation is not None and (sat_u is not None or sat_v is not None):
        raise ValueError("saturation sets both sat_u and sat_v: give it or them, not both")
    if white is not None and any(v is not None for v in (gain, wb_u, wb_v)):
        raise ValueError("white sets gain, wb_u and wb_v: give it or them, not both")
    if matrix_index is None:
        # A matrix alone is applied as it is; adjustments act on it, or on the identity.
        if matrix is not None:
            matrix_index = 15 if given else 16
        else:
            matrix_index = 14 if given else 0
    elif not _is_integer(matrix_index) or not 0 <= matrix_index <= 16:
        raise ValueError(f"matrix_index must be an integer from 0 to 16, not {matrix_index!r}")
    if monochrome and (matrix_index != 0 or matrix is not None):
        raise ValueError(
            "a monochrome frame has no colours to correct: leave out the colour options"
        )
    if matrix is not None and matrix_index not in (15, 16):
        raise ValueError(
            f"matrix applies with matrix_index 15 (adjusted) or 16 (unchanged), not {matrix_index}"
        )
    if given and matrix_index in (0, 16):
        raise ValueError(
            f"matrix_index {matrix_index} "
            + ("applies no colour matrix" if matrix_index == 0 else "uses the matrix unchanged")
            + f": {', '.join(given)} would have no effect"
        )
    values = {}
    for name, value in adjustments.items():
        if name != "white" and value is not None:
            values[name] = float(value)
            if not np.isfinite(values[name]):
                raise ValueError(f"{name} must be a finite number, not {value!r}")
    if white is not None:
        white = tuple(float(v) for v in white)
        if len(white) != 3 or not all(np.isfinite(white)):
            raise ValueError("white must be three finite numbers (R, G, B)")
    if tone_table is not None and any(v is not None for v in (gamma, contrast, brightness)):
        raise ValueError("tone_table replaces gamma, contrast and brightness: give it or them")
    gamma_units = _tone_units("gamma", gamma, 100)
    if gamma_units is not None and gamma_units <= 0:
        raise ValueError(f"gamma must be at least 0.01, not {gamma!r}")
    both = values.get("saturation")
    return _vobx.Settings(
        method=method, flip_x=bool(flip_x), flip_y=bool(flip_y), matrix_index=int(matrix_index),
        matrix=None if matrix is None else _matrix_rows(matrix),
        sat_u=values.get("sat_u", 1.0) if both is None else both,
        sat_v=values.get("sat_v", 1.0) if both is None else both,
        hue=values.get("hue", 0.0), gain=values.get("gain", 1.0),
        wb_u=values.get("wb_u", 0.0), wb_v=values.get("wb_v", 0.0), white=white,
        gamma=gamma_units, contrast=_tone_units("contrast", contrast, 100),
        brightness=_tone_units("brightness", brightness, 10000),
        tone_table=None if tone_table is None else _tone_table_bytes(tone_table),
        pixel_format=pixel_format, bits=bits,
    )


# The settings of the last call, reused while a stream's calls repeat the same options: their
# composition costs more than the rest of a call. Settings are immutable once built.
_last_settings = (None, None)


def _cached_settings(method, monochrome, pixel_format, bits, flip_x, flip_y, colour):
    global _last_settings
    values = tuple(colour.values())
    key = (method, monochrome, pixel_format, bits, flip_x, flip_y, values, tuple(map(type, values)))
    try:
        hash(key)
    except TypeError:  # an array or a list among the options: built anew
        key = None
    last_key, settings = _last_settings
    if key is None or key != last_key:
        settings = _settings(method, monochrome, pixel_format, bits, flip_x, flip_y, **colour)
        if key is not None:
            _last_settings = (key, settings)
    return settings


def _demosaic(team, raw, pattern, method, depth, bits, packed, flip_x, flip_y, rgb, out,
              colour):
    method = _method_number(method)
    if pattern not in CODES:
        raise ValueError(f"unknown pattern {pattern!r} (known: {' '.join(CODES)})")
    first_row_blue, first_pixel_green, interlaced, monochrome, complementary = CODES[pattern]
    width, pixel_format, bits = _input_layout(raw, packed, bits)
    height = raw.shape[0]
    wide_input = pixel_format in (_PIXEL16_BIG, _PIXEL16_LITTLE)
    if depth is None:
        if wide_input:
            depth = 48
        elif monochrome:
            depth = 8
        else:
            depth = 32 if method == 9 else 24
    if depth not in (8, 24, 32, 48):
        raise ValueError(f"depth must be 8, 24, 32 or 48, not {depth!r}")
    if depth == 48 and not wide_input:
        raise ValueError("48-bit output needs 16-bit input (uint16)")
    if depth == 8 and not monochrome:
        raise ValueError("8-bit grey output is for monochrome frames (pattern MONO or Intr)")
    if method == 9 and not monochrome and (pixel_format != _PIXEL8 or depth != 32):
        raise ValueError("method 9 (four-plane) converts 8-bit input to 32-bit output only")
    least = (2, 2) if monochrome else _MINIMUM.get(method, (2, 2))
    if width % 2 or height % 2 or width < least[0] or height < least[1]:
        raise ValueError(
            f"{width} x {height} frames cannot be converted: width and height must be even, "
            f"at least {least[0]} x {least[1]}"
            + (" for monochrome frames" if monochrome else f" for method {method}")
        )
    settings = _cached_settings(method, monochrome, pixel_format, bits, flip_x, flip_y, colour)
    if out is None:
        out = output_array(height, width, depth)
    elif not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    else:
        channels = _channels(depth)
        dtype = np.dtype("<u2") if depth == 48 else np.dtype(np.uint8)
        shape = (height, width) if channels == 1 else (height, width, channels)
        strides = (-_vobx.output_stride(width, depth), channels * dtype.itemsize, dtype.itemsize)
        if out.shape != shape or out.dtype != dtype:
            raise ValueError(
                f"out must be {dtype} of shape {shape}, not {out.dtype} of shape {out.shape}"
            )
        if out.strides != strides[: len(shape)]:
            raise ValueError(
                "out must have the output's layout (rows bottom row first in memory): pass an "
                "earlier result or vobx.output_array(height, width, depth)"
            )
        if not out.flags.writeable:
            raise ValueError("out is read-only")
    _vobx.convert(team, out, raw, width, height, first_row_blue, first_pixel_green,
                  bool(monochrome), bool(interlaced), bool(complementary), depth, settings)
    if rgb and out.ndim == 3:
        return out[..., 2::-1]
    return out


_DOC_ARGUMENTS = """
    raw: the frame, a C-contiguous 2-D array: uint8 (8-bit samples), uint16 (16-bit samples in
        native, little- or big-endian order, as the dtype says), or uint8 of 3 bytes per 2
        samples with packed=True (12-bit packed).
    pattern: the top-left 2 x 2 of the mosaic: RGGB GRBG BGGR GBRG; RGRG GRGR BGBG GBGB (two
        fields stored one after the other); MYYC YMCY CYYM YCMY MYMY YMYM CYCY YCYC
        (complementary); MONO (monochrome), Intr (monochrome, two fields).
    method: 0 "none", 1 "fast", 2 "high-quality", 3 "laplacian", 8 "block", 9 "four-plane".
    depth: output bits per pixel: 24 (B, G, R bytes), 32 (B, G, R and a fourth byte), 48 (B, G,
        R uint16; 16-bit input only), 8 (grey; monochrome only). Default 48 for uint16 input,
        32 for method 9, 8 for monochrome, else 24.
    bits: significant bits of right-aligned uint16 samples (9 to 16, default 16).
    flip_x, flip_y: mirror every row; turn the picture upside down.
    rgb: return the colour channels as a red, green, blue view.
    out: an earlier result (or vobx.output_array) to convert into.
    matrix: a 3 x 3 colour correction matrix in RGB order, truncated to the 4.12 fixed point
        the conversion applies; matrix_index: 0 none, 1..13 the camera slots (empty here: the
        identity), 14 the identity, 15 the matrix with the adjustments, 16 the matrix as it is.
    saturation (or sat_u and sat_v), hue (degrees), gain, wb_u, wb_v, white (R, G, B): the
        colour adjustments composed into the matrix; any of them selects matrix_index 14, or
        15 with a matrix.
    gamma, contrast (factors, in steps of 0.01), brightness (share of full scale, in steps of
        0.0001), or tone_table (256 output levels): the tone curve applied to the samples.
"""


def demosaic(raw, pattern, method=2, *, depth=None, bits=None, packed=False, flip_x=False,
             flip_y=False, rgb=False, out=None, matrix=None, matrix_index=None, saturation=None,
             sat_u=None, sat_v=None, hue=None, gain=None, wb_u=None, wb_v=None, white=None,
             gamma=None, contrast=None, brightness=None, tone_table=None):
    colour = dict(matrix=matrix, matrix_index=matrix_index, saturation=saturation, sat_u=sat_u,
                  sat_v=sat_v, hue=hue, gain=gain, wb_u=wb_u, wb_v=wb_v, white=white,
                  gamma=gamma, contrast=contrast, brightness=brightness, tone_table=tone_table)
    return _demosaic(None, raw, pattern, method, depth, bits, packed, flip_x, flip_y, rgb, out,
                     colour)


demosaic.__doc__ = "Converts one raw frame on the calling thread.\n" + _DOC_ARGUMENTS


class Converter:
    """A team of worker threads that share each large frame, to the bytes of vobx.demosaic.

    threads: the workers, the calling thread among them (default: the cores, at most 8).
    min_pixels: frames below this size convert on the calling thread alone, where waking the
        workers costs more than they gain (default 1024 x 768).
    One conversion at a time: a call made while another runs on the same converter waits, so
    keep one converter per Python thread.
    """

    def __init__(self, threads=None, min_pixels=_vobx.MIN_PIXELS):
        if threads is None:
            threads = _vobx.default_thread_count()
        if not _is_integer(threads) or threads < 1:
            raise ValueError(f"threads must be a positive integer, not {threads!r}")
        self._team = _vobx.Team(int(threads), int(min_pixels))

    @property
    def threads(self):
        return self._team.threads

    def demosaic(self, raw, pattern, method=2, *, depth=None, bits=None, packed=False,
                 flip_x=False, flip_y=False, rgb=False, out=None, matrix=None,
                 matrix_index=None, saturation=None, sat_u=None, sat_v=None, hue=None, gain=None,
                 wb_u=None, wb_v=None, white=None, gamma=None, contrast=None, brightness=None,
                 tone_table=None):
        colour = dict(matrix=matrix, matrix_index=matrix_index, saturation=saturation,
                      sat_u=sat_u, sat_v=sat_v, hue=hue, gain=gain, wb_u=wb_u, wb_v=wb_v,
                      white=white, gamma=gamma, contrast=contrast, brightness=brightness,
                      tone_table=tone_table)
        return _demosaic(self._team, raw, pattern, method, depth, bits, packed, flip_x, flip_y,
                         rgb, out, colour)

    demosaic.__doc__ = "Converts one raw frame on the converter's workers.\n" + _DOC_ARGUMENTS
