#!/usr/bin/env python3
"""A recording stitched in segments with one rig and joined, against the run of the whole recording with it.

Renders three 1280x720 cameras of the sample scene (players on a pitch, 250 frame sets at 25 fps), saves a rig
from a calibrating run, stitches the whole recording with the rig (the one-machine run), then stitches it in
4 segments side by side, cut twice: on the encoder's key frames (what scenecast-run plans) and evenly
(cuts inside groups of pictures). For each it prints the seconds the join took, the frames that came out and
the smallest PSNR of a joined frame against the one-machine run's (and how many are bit-identical), against a
floor of 40 dB per frame. Last, the last segment is stitched once from the AVI inputs (seeking them) and once
from the same frames in Matroska (whose index lists key frames only: decoded from the start), with the
seconds of each and whether the two segments' files are the same bytes.

    python3 bench/stitching/segments_bench.py --build build [--short] [--keep DIR]
    cmake --build build --target segments-bench
"""
import argparse
import concurrent.futures
import hashlib
import os
import re
import shutil
import sys
import tempfile

from bench_support import Child, program

FPS = 25
GROUP_OF_PICTURES = 12  # the panorama encoder's, as in panorama_writer.h
PSNR_FLOOR = 40.0
SEGMENTS = 4


def render(build, directory, frames, size):
    width, height = size
    os.makedirs(directory, exist_ok=True)
    Child([program(build, "scenecast-sample"), "--out", directory, "--width", str(width * 2), "--height",
           str(height), "--cameras", "3", "--camera-width", str(width), "--camera-height", str(height),
           "--frames", str(frames), "--fps", str(FPS), "--subject", "team", "--no-panorama"], directory).check()
    return [os.path.join(directory, f"camera{i}.avi") for i in (1, 2, 3)]


def stitch(build, work, arguments):
    os.makedirs(work, exist_ok=True)
    return Child([program(build, "scenecast-stitch")] + arguments, work).check()


def key_frame_cuts(frames, segments):
    """The cuts scenecast-run plans: as even as multiples of the group of pictures allow."""
    cuts = [0]
    for k in range(1, segments):
        cut = round(frames * k / segments / GROUP_OF_PICTURES) * GROUP_OF_PICTURES
        if cuts[-1] < cut < frames:
            cuts.append(cut)
    return cuts + [frames]


def even_cuts(frames, segments):
    return sorted({frames * k // segments for k in range(segments)}) + [frames]


def frame_psnrs(build_dir, joined, reference):
    """Each frame's PSNR (None where bit-identical), from FFmpeg's psnr filter."""
    stats = os.path.join(build_dir, "psnr.txt")
    Child(["ffmpeg", "-v", "error", "-i", joined, "-i", reference, "-lavfi", f"psnr=stats_file={stats}",
           "-f", "null", "-"], build_dir).check()
    values = []
    with open(stats) as lines:
        for line in lines:
            found = re.search(r"psnr_avg:(\S+)", line)
            values.append(None if found.group(1) == "inf" else float(found.group(1)))
    return values


def segmented(build, root, name, cameras, rig, cuts, reference):
    work = os.path.join(root, name)
    ranges = [f"{a}:{b}" if b < cuts[-1] else f"{a}:" for a, b in zip(cuts, cuts[1:])]
    with concurrent.futures.ThreadPoolExecutor(len(ranges)) as pool:
        runs = [pool.submit(stitch, build, os.path.join(work, f"segment{k}"), ["--rig", rig, "--frames", r] + cameras)
                for k, r in enumerate(ranges)]
        for run in runs:
            run.result()
    segments = [os.path.join(work, f"segment{k}", "stitchedVideo.mpeg") for k in range(len(ranges))]
    join = stitch(build, work, ["--join", "stitchedVideo.mpeg"] + segments)
    psnrs = frame_psnrs(work, os.path.join(work, "stitchedVideo.mpeg"), reference)
    measured = [p for p in psnrs if p is not None]
    least = min(measured) if measured else float("inf")
    print(f"segments cut at {' '.join(map(str, cuts[1:-1]))} ({name}): join {join.seconds:.2f} s, "
          f"{len(psnrs)} frames, {len(psnrs) - len(measured)} bit-identical, least PSNR {least:.2f} dB, "
          f"floor {PSNR_FLOOR:.0f} dB: {'met' if least >= PSNR_FLOOR else 'NOT MET'}")
    return len(psnrs) == cuts[-1] and least >= PSNR_FLOOR


def digest(path):
    with open(path, "rb") as data:
        return hashlib.md5(data.read()).hexdigest()


def seek_against_decoding(build, root, cameras, rig, start):
    matroska = []
    for camera in cameras:
        target = os.path.splitext(camera)[0] + ".mkv"
        Child(["ffmpeg", "-v", "error", "-y", "-i", camera, "-c", "copy", target], root).check()
        matroska.append(target)
    seeking = stitch(build, os.path.join(root, "seeking"), ["--rig", rig, "--frames", f"{start}:"] + cameras)
    decoding = stitch(build, os.path.join(root, "decoding"), ["--rig", rig, "--frames", f"{start}:"] + matroska)
    same = digest(os.path.join(root, "seeking", "stitchedVideo.mpeg")) == digest(
        os.path.join(root, "decoding", "stitchedVideo.mpeg"))
    print(f"segment {start}: seeking the AVI inputs {seeking.seconds:.2f} s, decoding Matroska from the start "
          f"{decoding.seconds:.2f} s, same bytes: {'yes' if same else 'NO'}")
    return same


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--short", action="store_true", help="320x240 cameras, 36 frame sets (a smoke run)")
    parser.add_argument("--keep", help="work here and keep the files")
    options = parser.parse_args()
    options.build = os.path.abspath(options.build)
    size, frames = ((320, 240), 36) if options.short else ((1280, 720), 250)
    root = options.keep or tempfile.mkdtemp(prefix="scenecast-segments-")
    os.makedirs(root, exist_ok=True)
    try:
        print(f"conditions: 3 cameras of {size[0]}x{size[1]}, {frames} frame sets at {FPS} fps, "
              f"{SEGMENTS} segments side by side, {os.cpu_count()} cores")
        cameras = render(options.build, os.path.join(root, "cameras"), frames, size)
        stitch(options.build, os.path.join(root, "calibration"), ["--save-rig", "rig.json"] + cameras)
        rig = os.path.join(root, "calibration", "rig.json")
        whole = stitch(options.build, os.path.join(root, "whole"), ["--rig", rig] + cameras)
        reference = os.path.join(root, "whole", "stitchedVideo.mpeg")
        print(f"one-machine run with the rig: {whole.seconds:.2f} s")
        cuts = key_frame_cuts(frames, SEGMENTS)
        good = segmented(options.build, root, "on key frames", cameras, rig, cuts, reference)
        good &= segmented(options.build, root, "even", cameras, rig, even_cuts(frames, SEGMENTS), reference)
        good &= seek_against_decoding(options.build, root, cameras, rig, cuts[-2])
        return 0 if good else 1
    finally:
        if not options.keep:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
