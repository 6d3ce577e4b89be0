import os
import subprocess

import cv2
import numpy as np
import pytest

PIXEL_FORMATS = {"8": np.dtype(np.uint8), "16le": np.dtype("<u2"), "16be": np.dtype(">u2")}


class Program:
    """The vobx command-line program: the library's bytes for a frame, as a user gets them."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder

    def _run(self, raw, width, height, code, pixel_format, method, depth, flags, suffix):
        source = self.folder / "frame.raw"
        source.write_bytes(raw.tobytes())
        target = self.folder / f"image{suffix}"
        command = [self.path, "convert", str(source), "-o", str(target), "--width", str(width),
                   "--height", str(height), "--code", code, "--pixel-format", pixel_format,
                   "--method", str(method), "--depth", str(depth), "--threads", "1", *flags]
        subprocess.run(command, check=True, capture_output=True)
        return target

    def buffer(self, raw, width, height, code, pixel_format, method, depth, flags=()):
        """The output buffer as the library writes it: rows bottom-up, padded to 4 bytes."""
        target = self._run(raw, width, height, code, pixel_format, method, depth, flags, ".raw")
        return np.frombuffer(target.read_bytes(), np.uint8)

    def picture(self, raw, width, height, code, pixel_format, method, depth, flags=()):
        """The top-down picture of a .png file, read back by OpenCV (B, G, R order)."""
        target = self._run(raw, width, height, code, pixel_format, method, depth, flags, ".png")
        return cv2.imread(str(target), cv2.IMREAD_UNCHANGED)


@pytest.fixture
def program(tmp_path):
    path = os.environ.get("VOBX_PROGRAM")
    if not path:
        pytest.fail("VOBX_PROGRAM names the vobx program the results are compared with")
    return Program(path, tmp_path)


def memory_rows(image, depth):
    """The rows of a result as they lie in memory (bottom-up), without padding, as bytes."""
    height = image.shape[0]
    flat = image[::-1].view(np.uint8).reshape(height, -1)
    return flat


def buffer_rows(buffer, width, height, depth):
    """The unpadded rows of a library output buffer."""
    stride = (width * (depth // 8) + 3) & ~3
    return buffer.reshape(height, stride)[:, : width * (depth // 8)]
