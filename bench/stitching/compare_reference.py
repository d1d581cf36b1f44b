#!/usr/bin/env python3
"""Stitching throughput in one run: the cv::Stitcher reference, scenecast-stitch and the decode+encode floor.

Renders a sample scene of three 1280x720 cameras (30% overlap), then for each configuration (our defaults
with multi-band blending, feather blending, the spherical projection) runs

  * the reference (cv::Stitcher calibrated on the first frame set, composePanorama on every later one),
  * scenecast-stitch with a stitching.ini holding that configuration,
  * the floor: decoding the three inputs and encoding panorama-sized frames with the same codec,

and prints one table: frame sets per second of each, the ratios, and the peak resident memory of each child.

    python3 bench/stitching/compare_reference.py --build build [--frames 250] [--reference-frames 20]

The reference is slow (about a second per frame set with the panini projection), so it composes fewer frame
sets; its figure is its steady rate after calibration, which favours it. Ours is the whole run (calibration,
reading, composing, writing) as the program reports it in its duration line.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

QUIET_ENV = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8", "QT_QPA_PLATFORM": "offscreen"}

CONFIGURATIONS = [
    # name, stitching.ini lines, reference options
    ("multiband", ["BlendType = multiband"], ["--blend", "multiband", "--warp", "paniniA2B1"]),
    ("feather", ["BlendType = feather"], ["--blend", "feather", "--warp", "paniniA2B1"]),
    ("spherical", ["WarpType = spherical"], ["--blend", "multiband", "--warp", "spherical"]),
]


class Child:
    """One finished child process: its output, wall time and peak resident memory."""

    def __init__(self, command, cwd, extra_env=None):
        env = dict(os.environ, **QUIET_ENV, **(extra_env or {}))
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True)
        output = process.stdout.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        self.seconds = time.monotonic() - started
        self.output = output
        self.returncode = process.returncode
        self.peak_mib = usage.ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux

    def check(self, what):
        if self.returncode != 0:
            sys.exit(f"{what} failed with exit code {self.returncode}:\n{self.output[-2000:]}")
        return self


def tool(build, name):
    for folder in ("tools", "bench/stitching", "tools/sample", "."):
        path = os.path.join(build, folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if not found:
        sys.exit(f"{name} not found under {build}: build it first")
    return found


def render_scene(build, directory, frames):
    Child([tool(build, "scenecast-sample"), "--out", directory, "--width", "3072", "--height", "800",
           "--cameras", "3", "--camera-width", "1280", "--camera-height", "720", "--overlap", "0.3",
           "--frames", str(frames), "--fps", "25", "--no-panorama"], directory).check("scenecast-sample")
    return [os.path.join(directory, f"camera{i}.avi") for i in (1, 2, 3)]


def run_reference(build, work, inputs, options, frames, features):
    child = Child([tool(build, "scenecast-reference-stitcher"), "--features", features, "--frames", str(frames),
                   "--out", os.path.join(work, "reference.mpeg")] + options + inputs, work)
    child.check("the reference")
    steady = re.search(r"steady ([0-9.]+) frame sets/s", child.output)
    return float(steady.group(1)), child


def run_ours(build, work, inputs, ini_lines, extra_env):
    with open(os.path.join(work, "stitching.ini"), "w") as ini:
        ini.write("\n".join(ini_lines) + "\n")
    child = Child([tool(build, "scenecast-stitch")] + inputs, work, extra_env).check("scenecast-stitch")
    took = re.search(r"Stitching took ([0-9.]+) seconds", child.output)
    progress = re.findall(r"Stitching progress: (\d+) /", child.output)
    size = re.search(r"Width = (\d+) Height = (\d+)", child.output)
    if not (took and progress and size):
        sys.exit("scenecast-stitch did not report its duration, progress or size:\n" + child.output[-2000:])
    frames = int(progress[-1])
    # Everything read between two join-and-writes is held until the second one: the largest step between
    # progress lines is the most frame sets (frames and panoramas) the run had in flight at once.
    written = [0] + [int(p) for p in progress]
    in_flight = max(b - a for a, b in zip(written, written[1:]))
    return {
        "fps": frames / float(took.group(1)),
        "frames": frames,
        "size": (int(size.group(1)), int(size.group(2))),
        "peak": child.peak_mib,
        "in_flight": in_flight,
    }


def run_floor(build, work, inputs, size, frames):
    child = Child([tool(build, "scenecast-compare-floor"), "--size", f"{size[0]}x{size[1]}", "--frames",
                   str(frames), "--out", os.path.join(work, "floor.mpeg")] + inputs, work).check("the floor")
    rate = re.search(r"([0-9.]+) frame sets/s", child.output)
    return float(rate.group(1)), child


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--frames", type=int, default=250, help="frame sets rendered and stitched by ours")
    parser.add_argument("--reference-frames", type=int, default=20, help="frame sets composed by the reference")
    parser.add_argument("--features", default="surf", help="feature type of the reference (surf, orb, sift)")
    parser.add_argument("--only", help="comma-separated configurations to run (multiband, feather, spherical)")
    parser.add_argument("--inputs", help="comma-separated videos to use instead of rendering the sample scene")
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)

    cores = len(os.sched_getaffinity(0))
    scratch = tempfile.mkdtemp(prefix="scenecast-compare-")
    print(f"conditions: 3 cameras 1280x720, 30% overlap, {arguments.frames} frame sets for ours and the floor, "
          f"{arguments.reference_frames} for the reference, {cores} cores, {os.uname().machine}")
    if arguments.inputs:
        inputs = [os.path.abspath(path) for path in arguments.inputs.split(",")]
        print(f"inputs: {', '.join(inputs)}")
    else:
        inputs = render_scene(build, scratch, arguments.frames)

    rows = []
    chosen = arguments.only.split(",") if arguments.only else [c[0] for c in CONFIGURATIONS]
    for name, ini_lines, reference_options in CONFIGURATIONS:
        if name not in chosen:
            continue
        work = os.path.join(scratch, name)
        os.makedirs(work)
        ours = run_ours(build, work, inputs, ini_lines, None)
        floor, floor_child = run_floor(build, work, inputs, ours["size"], ours["frames"])
        reference, reference_child = run_reference(build, work, inputs, reference_options,
                                                   arguments.reference_frames, arguments.features)
        rows.append((name, reference, ours, floor, reference_child.peak_mib, floor_child.peak_mib))
        print(f"{name}: panorama {ours['size'][0]}x{ours['size'][1]}, {ours['frames']} frame sets; "
              f"{reference_child.output.strip()}", flush=True)

    print()
    print(f"{'configuration':<13} {'reference':>10} {'ours':>8} {'floor':>8} {'ours/ref':>9} {'ours/floor':>11} "
          f"{'peak ours':>10} {'peak ref':>9} {'peak floor':>11} {'in flight':>10}")
    for name, reference, ours, floor, reference_peak, floor_peak in rows:
        print(f"{name:<13} {reference:>10.2f} {ours['fps']:>8.2f} {floor:>8.2f} {ours['fps'] / reference:>9.1f} "
              f"{ours['fps'] / floor:>11.2f} {ours['peak']:>7.0f}MiB {reference_peak:>6.0f}MiB "
              f"{floor_peak:>8.0f}MiB {ours['in_flight']:>10}")
    print("(frame sets per second; reference: steady rate after calibration; ours: whole run; "
          f"floor: decode 3 inputs + encode the panorama with MP4S; in flight: most frame sets read but not yet "
          f"written, ours; {cores} cores)")
    if arguments.keep:
        print(f"scratch kept in {scratch}")
    else:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
