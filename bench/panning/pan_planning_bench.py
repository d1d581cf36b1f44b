#!/usr/bin/env python3
"""Benchmark of the converter's pan planning: synthetic subjects of every kind of motion, as a tracker with a
few pixels of jitter and a tenth of its frames missed reports them, planned and then played through the
panning stage's window motion. Prints per subject the share of its frames inside the panorama on which the
window contains its centre, and on which it keeps the centre 100 px from the window's edges (room for a
subject up to 200 px wide), the number of pans and the planning time, against the floor for the first.

usage: python3 bench/panning/pan_planning_bench.py [--fps 25] [--width 3000]
Exit status 1 when a subject falls below the floor.
"""

import argparse
import math
import random
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import json_to_pan_file as converter  # noqa: E402
import window_motion  # noqa: E402

FLOOR = 0.97  # share of frames with the subject's centre inside the window
WINDOW_HALF = 400
MARGIN = 100


def stop_and_go(t):
    cycle, done = t % 3.5, t // 3.5
    return 300 + 1000 * done + (500 * cycle if cycle < 2 else 1000)


SUBJECTS = [
    ("still, at the start position", lambda t: 850, 12),
    ("slow drift, 50 px/s", lambda t: 900 + 50 * t, 12),
    ("walk, 200 px/s", lambda t: 300 + 200 * t, 12),
    ("run, 500 px/s", lambda t: 300 + 500 * t, 5),
    ("fast crossing, 860 px/s", lambda t: 200 + 860 * t, 3.2),
    ("very fast crossing, 1200 px/s", lambda t: 200 + 1200 * t, 2.3),
    ("stop and go, 500 px/s", stop_and_go, 10),
    ("back and forth, up to 1250 px/s", lambda t: 1500 + 1200 * math.sin(t * 2 * math.pi / 6), 12),
    ("leaves and comes back elsewhere", lambda t: None if 2 < t < 5 else (600 + 100 * t if t <= 2 else 2500), 8),
    ("in view from the start, far right", lambda t: 2300 - 30 * t, 6),
]


def tracker_lines(subject, frames, fps, rng):
    lines = []
    for k in range(2, frames - 1):
        x = subject((k + 1) / fps)
        if x is None or rng.random() < 0.1:
            lines.append(f"{k} - -\n")
        else:
            lines.append(f"{k} {max(0, int(x + rng.gauss(0, 6)))} 300\n")
    return lines


def shown_centres(pans, frames, settings):
    model = settings.window_model()
    start = window_motion.Window(settings.start_x, window_motion.START_Y, settings.window_width)
    windows = window_motion.replay(model, pans, frames, start)
    return {frame: model.shown(window).x for frame, window in enumerate(windows, start=1)}


def measure(subject, seconds, fps, width):
    frames = int(seconds * fps)
    settings = converter.Settings(fps=fps, panorama_width=width, panorama_height=700)
    detections = converter.parse_tracker_lines(tracker_lines(subject, frames, fps, random.Random(3)), "bench")
    started = time.perf_counter()
    pans = converter.plan_from_detections(detections, settings)
    planning = time.perf_counter() - started
    centres = shown_centres(pans, frames, settings)
    inside = kept = counted = 0
    for frame in range(4, frames + 1):
        x = subject((frame - 1) / fps)
        if x is None or not 0 <= x <= width:
            continue
        counted += 1
        offset = abs(x - centres[frame])
        inside += offset < WINDOW_HALF
        kept += offset <= WINDOW_HALF - MARGIN
    return inside / counted, kept / counted, len(pans), planning


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fps", type=float, default=25)
    parser.add_argument("--width", type=int, default=3000)
    arguments = parser.parse_args()
    print(f"pan planning: panorama {arguments.width}x700, {arguments.fps} fps, 800x600 window, floor {FLOOR:.0%}")
    print(f"{'subject':36} {'centre in':>9} {'100px in':>9} {'pans':>5} {'plan s':>7}")
    below = 0
    for name, subject, seconds in SUBJECTS:
        inside, kept, pans, planning = measure(subject, seconds, arguments.fps, arguments.width)
        below += inside < FLOOR
        print(f"{name:36} {inside:9.1%} {kept:9.1%} {pans:5d} {planning:7.2f}" + ("  BELOW FLOOR" if inside < FLOOR else ""))
    return 1 if below else 0


if __name__ == "__main__":
    sys.exit(main())
