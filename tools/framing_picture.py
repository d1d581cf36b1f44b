#!/usr/bin/env python3
"""Draws the README's framing picture: one moment of the synthetic team scene (tests/panning/synthetic_tracks.py)
with the players' boxes, the window the converter plans for it (yellow) and the fixed 800x600 window at the
stage's fixed height that the x planner alone gives (grey), a quarter of the panorama's size.

usage: python3 tools/framing_picture.py OUTPUT.png [--frame 400]
Needs ffmpeg (to write the PNG).
"""

import argparse
import contextlib
import io
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "src" / "panning"))
sys.path.insert(0, str(ROOT / "tests" / "panning"))
import json_to_pan_file as converter  # noqa: E402
import synthetic_tracks  # noqa: E402
import window_motion  # noqa: E402

SCALE = 4
OUTPUT = (1280, 720)


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = bytearray(bytes(colour) * (width * height))

    def fill(self, left, top, right, bottom, colour):
        left, right = max(0, int(left)), min(self.width, int(right))
        for y in range(max(0, int(top)), min(self.height, int(bottom))):
            start = (y * self.width + left) * 3
            self.pixels[start : start + 3 * max(0, right - left)] = bytes(colour) * max(0, right - left)

    def frame(self, left, top, right, bottom, colour, thickness=2):
        self.fill(left, top, right, top + thickness, colour)
        self.fill(left, bottom - thickness, right, bottom, colour)
        self.fill(left, top, left + thickness, bottom, colour)
        self.fill(right - thickness, top, right, bottom, colour)

    def save_png(self, path):
        header = f"P6 {self.width} {self.height} 255\n".encode()
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "image2pipe", "-c:v", "ppm", "-i", "-", path],
                       input=header + bytes(self.pixels), check=True)


def planned_crops(scene, output, options=()):
    with tempfile.TemporaryDirectory() as directory:
        tracker = os.path.join(directory, "tracking_output.txt")
        Path(tracker).write_text("".join(scene.tracker_lines))
        Path(directory, "tracking_output.regions.txt").write_text("".join(scene.regions_lines))
        environment = {"SCENECAST_FPS": str(scene.fps), "SCENECAST_PANORAMA_SIZE": "%dx%d" % scene.panorama,
                       "SCENECAST_OUTPUT_SIZE": "%dx%d" % output}
        with contextlib.redirect_stderr(io.StringIO()):
            converter.main(["--output-dir", directory, *options, tracker], environment)
        pans = synthetic_tracks.pans_in(Path(directory, converter.PAN_FILE_NAME).read_text())
    model = window_motion.WindowModel(scene.fps, output, scene.panorama)
    return [model.crop_rect(window) for window in window_motion.replay(model, pans, scene.frames)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--frame", type=int, default=400)
    arguments = parser.parse_args()
    scene = synthetic_tracks.team(seconds=30)
    framed = planned_crops(scene, OUTPUT)[arguments.frame - 1]
    detections = converter.parse_tracker_lines(scene.tracker_lines, scene.name)
    x_only = converter.plan_from_detections(detections, converter.Settings(
        fps=scene.fps, panorama_width=scene.panorama[0], panorama_height=scene.panorama[1]))
    model = window_motion.WindowModel(scene.fps, (800, 600), scene.panorama)
    fixed = model.crop_rect(window_motion.replay(model, x_only, scene.frames)[arguments.frame - 1])

    width, height = scene.panorama[0] // SCALE, scene.panorama[1] // SCALE
    canvas = Canvas(width, height, (120, 140, 160))  # the stand and the sky
    pitch_top, pitch_bottom = 0.5 * height - 8, 0.88 * height + 4
    canvas.fill(0, pitch_top, width, height, (60, 120, 60))
    for y in (pitch_top, pitch_bottom):
        canvas.fill(0.03 * width, y, 0.97 * width, y + 2, (230, 230, 230))
    canvas.fill(width / 2 - 1, pitch_top, width / 2 + 1, pitch_bottom, (230, 230, 230))
    for index, (x, y, w, h) in enumerate(scene.truth[arguments.frame]):
        colour = (200, 40, 40) if index % 2 else (40, 60, 200)
        canvas.fill(x / SCALE, y / SCALE, (x + w) / SCALE + 1, (y + h) / SCALE + 1, colour)
    for (left, top, w, h), colour in ((fixed, (200, 200, 200)), (framed, (255, 220, 0))):
        canvas.frame(left / SCALE, top / SCALE, (left + w) / SCALE, (top + h) / SCALE, colour, 3)
    canvas.save_png(arguments.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
