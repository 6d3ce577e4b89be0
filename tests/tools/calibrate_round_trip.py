#!/usr/bin/python3
"""The element's correction-matrices string that vobx calibrate prints, given to vobxdemosaic
through gst-launch-1.0: the element's frame equals the program's conversion through the
fitted slot, word for word, with and without a tone curve.

Arguments: the vobx program, gst-launch-1.0, a work folder. The element is found through
GST_PLUGIN_PATH.
"""

import importlib.util
import re
import subprocess
import sys
from pathlib import Path

import numpy as np

vobx, launch, work = sys.argv[1], sys.argv[2], Path(sys.argv[3])
work.mkdir(parents=True, exist_ok=True)
found = importlib.util.spec_from_file_location(
    'compare', Path(__file__).resolve().parents[2] / 'scripts' / 'compare-calibration.py')
compare = importlib.util.module_from_spec(found)
found.loader.exec_module(compare)

chart = work / 'chart.raw'
chart.write_bytes(compare.synthesise(np.linalg.inv(
    [[1.60, -0.42, -0.18], [-0.28, 1.52, -0.24], [0.02, -0.55, 1.53]]), 3))
w, h = compare.WIDTH, compare.HEIGHT
failed = False
for slot, tone, element_tone in ((3, [], []), (11, ['--gamma', '220'], ['gamma=2.2'])):
    through = work / 'through.raw'
    printed = subprocess.run(
        [vobx, 'calibrate', chart, '--width', str(w), '--height', str(h), '--pixel-format',
         '16le', '--method', '2', *tone, '--slot', str(slot), '--corners',
         ','.join(f'{v:g}' for v in compare.corners()), '-o', through],
        check=True, capture_output=True, text=True).stdout
    match = re.search(r'^element: correction-matrices="(<.*>)" correction-matrix=(\d+)$', printed,
                      re.MULTILINE)
    assert match and match.group(2) == str(slot), printed
    out = work / 'element.raw'
    subprocess.run(
        [launch, '-q', 'filesrc', f'location={chart}', f'blocksize={w * h * 2}', '!',
         f'video/x-bayer,format=grbg16le,width={w},height={h},framerate=1/1', '!',
         'vobxdemosaic', 'method=high-quality', f'correction-matrices={match.group(1)}',
         f'correction-matrix={slot}', *element_tone, '!', 'video/x-raw,format=BGRA64_LE', '!',
         'filesink', f'location={out}'], check=True)
    # The program's 48-bit frame is bottom-up blue, green, red words; the element's is top-down
    # blue, green, red, alpha.
    ours = np.frombuffer(through.read_bytes(), '<u2').reshape(h, w, 3)[::-1]
    theirs = np.frombuffer(out.read_bytes(), '<u2').reshape(h, w, 4)[..., :3]
    differing = int(np.count_nonzero(np.any(ours != theirs, axis=-1)))
    print(f'slot {slot} {" ".join(tone) or "linear"}: {differing} pixels differ')
    failed = failed or differing != 0
sys.exit(1 if failed else 0)
