#!/usr/bin/python3
"""vobx calibrate beside OpenCV's ccm module on the same synthesised chart frames.

Each frame is a 24-patch chart seen by a camera with a known colour response, through a 12-bit
converter with shot and read noise, as a 16-bit GRBG mosaic. Both fits get the same patch
values (the frame converted without a matrix, the inner half of each patch); each fitted matrix
then runs through `vobx convert` as the custom matrix, and the mean CIE Delta E 2000 of the
converted patches against the chart's 2005 reference is compared. With no tone curve both fit
linear data; through --gamma 220 OpenCV linearises the samples with gamma 2.2 first, as it is
designed to, while the pipeline applies the matrix to the tone-mapped values.

Prints one line per frame; with --check, exits non-zero unless vobx is within 0.05 of OpenCV on
linear frames and better on tone-mapped ones.
"""

import argparse
import json
import math
import subprocess
import sys
import tempfile
from pathlib import Path

import cv2
import numpy as np

# The chart's L*a*b* (D50) in the 2005 set, as vobx calibrate uses it by default.
REFERENCE = np.array([
    [37.986, 13.555, 14.059], [65.711, 18.13, 17.81], [49.927, -4.88, -21.925],
    [43.139, -13.095, 21.905], [55.112, 8.844, -25.399], [70.719, -33.397, -0.199],
    [62.661, 36.067, 57.096], [40.02, 10.41, -45.964], [51.124, 48.239, 16.248],
    [30.325, 22.976, -21.587], [72.532, -23.709, 57.255], [71.941, 19.363, 67.857],
    [28.778, 14.179, -50.297], [55.261, -38.342, 31.37], [42.101, 53.378, 28.19],
    [81.733, 4.039, 79.819], [51.935, 49.986, -14.574], [51.038, -28.631, -28.638],
    [96.539, -0.425, 1.186], [81.257, -0.638, -0.335], [66.766, -0.734, -0.504],
    [50.867, -0.153, -0.27], [35.656, -0.421, -1.231], [20.461, -0.079, -0.973],
])

SRGB_TO_XYZ65 = np.array([[0.4124, 0.3576, 0.1805], [0.2126, 0.7152, 0.0722],
                          [0.0193, 0.1192, 0.9505]])
BRADFORD = np.array([[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367],
                     [0.0389, -0.0685, 1.0296]])
D50 = np.array([0.96422, 1.0, 0.82521])


def srgb_to_xyz50():
    d65 = SRGB_TO_XYZ65 @ np.ones(3)
    scale = np.diag((BRADFORD @ D50) / (BRADFORD @ d65))
    return np.linalg.inv(BRADFORD) @ scale @ BRADFORD @ SRGB_TO_XYZ65


TO_XYZ50 = srgb_to_xyz50()


def lab_from_linear(rgb):
    t = (rgb @ TO_XYZ50.T) / D50
    e = 6 / 29
    f = np.where(t > e ** 3, np.cbrt(t), t / (3 * e * e) + 4 / 29)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]),
                     200 * (f[..., 1] - f[..., 2])], axis=-1)


def linear_from_lab(lab):
    fy = (lab[..., 0] + 16) / 116
    f = np.stack([fy + lab[..., 1] / 500, fy, fy - lab[..., 2] / 200], axis=-1)
    e = 6 / 29
    t = np.where(f > e, f ** 3, 3 * e * e * (f - 4 / 29))
    return (t * D50) @ np.linalg.inv(TO_XYZ50).T


def srgb_decode(v):
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def delta_e_2000(lab1, lab2):
    """CIE Delta E 2000 of rows of L*a*b* (Sharma, Wu and Dalal 2005)."""
    L1, a1, b1 = lab1.T
    L2, a2, b2 = lab2.T
    c7 = ((np.hypot(a1, b1) + np.hypot(a2, b2)) / 2) ** 7
    g = 0.5 * (1 - np.sqrt(c7 / (c7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1, c2 = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1 = np.degrees(np.arctan2(b1, a1p)) % 360
    h2 = np.degrees(np.arctan2(b2, a2p)) % 360
    dh = h2 - h1
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(c1 * c2 == 0, 0, dh)
    dH = 2 * np.sqrt(c1 * c2) * np.sin(np.radians(dh / 2))
    hm = np.where(np.abs(h1 - h2) <= 180, (h1 + h2) / 2,
                  np.where(h1 + h2 < 360, (h1 + h2 + 360) / 2, (h1 + h2 - 360) / 2))
    hm = np.where(c1 * c2 == 0, h1 + h2, hm)
    t = (1 - 0.17 * np.cos(np.radians(hm - 30)) + 0.24 * np.cos(np.radians(2 * hm))
         + 0.32 * np.cos(np.radians(3 * hm + 6)) - 0.20 * np.cos(np.radians(4 * hm - 63)))
    cm7 = ((c1 + c2) / 2) ** 7
    rt = (-np.sin(np.radians(60 * np.exp(-((hm - 275) / 25) ** 2)))
          * 2 * np.sqrt(cm7 / (cm7 + 25.0 ** 7)))
    l50 = ((L1 + L2) / 2 - 50) ** 2
    sl = 1 + 0.015 * l50 / np.sqrt(20 + l50)
    sc = 1 + 0.045 * (c1 + c2) / 2
    sh = 1 + 0.015 * (c1 + c2) / 2 * t
    l, c, h = (L2 - L1) / sl, (c2 - c1) / sc, dH / sh
    return np.sqrt(l * l + c * c + h * h + rt * c * h)


WIDTH, HEIGHT = 480, 360
# Patch pitch and side in pixels, and the chart's top-left corner.
PITCH, SIDE, LEFT, TOP = 72, 57.6, 24, 20


def corners():
    right, bottom = LEFT + 5 * PITCH + SIDE, TOP + 3 * PITCH + SIDE
    return [LEFT, TOP, right, TOP, right, bottom, LEFT, bottom]


def synthesise(camera, seed):
    """A GRBG 16-bit little-endian frame of the chart, white at 80% of full scale."""
    signal = linear_from_lab(REFERENCE) @ camera.T
    signal *= 0.8 / signal[18].max()
    picture = np.full((HEIGHT, WIDTH, 3), 0.25)
    for i in range(24):
        x0, y0 = LEFT + (i % 6) * PITCH, TOP + (i // 6) * PITCH
        ys, xs = np.mgrid[0:HEIGHT, 0:WIDTH] + 0.5
        inside = (xs >= x0) & (xs < x0 + SIDE) & (ys >= y0) & (ys < y0 + SIDE)
        picture[inside] = signal[i]
    rng = np.random.default_rng(seed)
    sigma = np.sqrt(np.clip(picture, 0, None) / 10000 + (2 / 4095) ** 2)
    picture = picture + sigma * rng.standard_normal(picture.shape)
    codes = np.round(np.clip(picture, 0, 1) * 4095).astype(np.uint16) << 4
    mosaic = np.empty((HEIGHT, WIDTH), np.uint16)
    mosaic[0::2, 0::2] = codes[0::2, 0::2, 1]  # G R / B G
    mosaic[0::2, 1::2] = codes[0::2, 1::2, 0]
    mosaic[1::2, 0::2] = codes[1::2, 0::2, 2]
    mosaic[1::2, 1::2] = codes[1::2, 1::2, 1]
    return mosaic.astype('<u2').tobytes()


def patch_means(raw48):
    """Inner half of each patch of a 48-bit bottom-up output, red, green, blue in 0..1."""
    stride = (WIDTH * 6 + 3) & ~3
    rows = np.frombuffer(raw48, np.uint8).reshape(HEIGHT, stride)[::-1, :WIDTH * 6]
    image = rows.copy().view('<u2').reshape(HEIGHT, WIDTH, 3)[..., ::-1] / 65535
    means = np.empty((24, 3))
    for i in range(24):
        x0 = LEFT + (i % 6) * PITCH + SIDE / 4
        y0 = TOP + (i // 6) * PITCH + SIDE / 4
        window = image[math.ceil(y0):math.floor(y0 + SIDE / 2),
                       math.ceil(x0):math.floor(x0 + SIDE / 2)]
        means[i] = window.reshape(-1, 3).mean(axis=0)
    return means


def fixed_layout(matrix):
    """A 3 x 3 RGB matrix as the 12 custom-matrix values (rows and columns blue, green, red)."""
    values = []
    for r in (2, 1, 0):
        values += [int(round(matrix[r][c] * 4096)) for c in (2, 1, 0)] + [0]
    return values


class Frames:
    def __init__(self, vobx, work):
        self.vobx, self.work = vobx, Path(work)

    def run(self, *args):
        subprocess.run([self.vobx, *map(str, args)], check=True, stdout=subprocess.DEVNULL)

    def geometry(self, tone):
        return ['--width', WIDTH, '--height', HEIGHT, '--pixel-format', '16le', '--method', 2,
                *tone]

    def convert(self, raw, tone, custom=None):
        out = self.work / 'out.raw'
        matrix = [] if custom is None else ['--matrix-index', 16, '--custom-matrix',
                                            ','.join(map(str, custom))]
        self.run('convert', raw, *self.geometry(tone), '--depth', 48, *matrix, '-o', out)
        return patch_means(out.read_bytes())

    def delta_e(self, raw, tone, custom):
        out = np.clip(self.convert(raw, tone, custom), 0, 1)
        linear = srgb_decode(out) if tone else out
        return delta_e_2000(REFERENCE, lab_from_linear(linear)).mean()

    def compare(self, camera, seed, tone, report=None):
        raw = self.work / 'chart.raw'
        raw.write_bytes(synthesise(camera, seed))
        fit = self.work / 'fit.json'
        extra = ['--report', report] if report else []
        self.run('calibrate', raw, *self.geometry(tone), '--corners',
                 ','.join(f'{v:g}' for v in corners()), '--json', fit, *extra)
        ours = self.delta_e(raw, tone, json.loads(fit.read_text())['custom_matrix'])

        src = self.convert(raw, tone).reshape(24, 1, 3)
        model = cv2.ccm_ColorCorrectionModel(src, cv2.ccm.COLORCHECKER_Macbeth)
        model.setColorSpace(cv2.ccm.COLOR_SPACE_sRGB)
        model.setCCM_TYPE(cv2.ccm.CCM_3x3)
        model.setDistance(cv2.ccm.DISTANCE_CIE2000)
        if tone:
            model.setLinear(cv2.ccm.LINEARIZATION_GAMMA)
            model.setLinearGamma(2.2)
        else:
            model.setLinear(cv2.ccm.LINEARIZATION_IDENTITY)
        model.setInitialMethod(cv2.ccm.INITIAL_METHOD_LEAST_SQUARE)
        model.run()
        # OpenCV multiplies row vectors: its matrix is the transpose of the pipeline's.
        theirs = self.delta_e(raw, tone, fixed_layout(model.getCCM().T))
        return ours, theirs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--vobx', default='build/default/tools/vobx')
    parser.add_argument('--check', action='store_true')
    parser.add_argument('--report', help='also write the report of the first frame here')
    args = parser.parse_args()
    cameras = {
        'typical': np.linalg.inv([[1.60, -0.42, -0.18], [-0.28, 1.52, -0.24],
                                  [0.02, -0.55, 1.53]]),
        'tungsten': np.diag([1.0, 0.62, 0.38]) @ np.linalg.inv(
            [[1.60, -0.42, -0.18], [-0.28, 1.52, -0.24], [0.02, -0.55, 1.53]]),
        'strong': np.linalg.inv([[1.9, -0.7, -0.2], [-0.35, 1.65, -0.3], [0.05, -0.8, 1.75]]),
    }
    failed = False
    with tempfile.TemporaryDirectory() as work:
        frames = Frames(args.vobx, work)
        report = args.report
        for name, camera in cameras.items():
            for tone in ([], ['--gamma', 220]):
                ours, theirs = frames.compare(camera, 11, tone, report)
                report = None
                kind = 'gamma 2.2' if tone else 'linear'
                ok = ours < theirs if tone else ours <= theirs + 0.05
                failed = failed or not ok
                print(f'{name:9} {kind:9}  vobx {ours:6.3f}  cv2.ccm {theirs:6.3f}'
                      f'  {"" if ok else "  <- target missed"}')
    return 1 if args.check and failed else 0


if __name__ == '__main__':
    sys.exit(main())
