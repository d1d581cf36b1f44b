#!/usr/bin/env python3
"""Throughput of the whole stitching run against its floor, in one run.

Renders a sample scene of three 1280x720 cameras, encodes each camera with the codecs cameras write
(MPEG-4 Part 2, H.264, HEVC; one codec or all three), then per codec, for the default settings (multi-band
blending, one calibration) and for BlendType = feather runs

  * scenecast-stitch on all frame sets, and
  * the floor: decoding the three inputs and encoding panorama-sized frames with the same codec (MP4S),
    with no stitching in between (scenecast-compare-floor),

and prints frame sets per second of both, their ratio and the peak resident memory of each child.

    python3 bench/stitching/stitch_bench.py --build build [--frames 250] [--cores 2] [--codec h264]
    cmake --build build --target stitch-bench

--short (a few frame sets, no goals judged) only shows that the benchmark still runs.
"""
import argparse
import os
import re
import shutil
import subprocess
import tempfile

from bench_support import render_scene, run_floor, run_stitch

# Goals per configuration: (ratio to the floor on many cores, on two cores).
RATIO_GOALS = {"default (multiband)": (0.8, 0.5), "feather": (1.2, 0.8)}
FIRST_PANORAMA_GOAL_S = 1.3
CONFIGURATIONS = [("default (multiband)", []), ("feather", ["BlendType = feather"])]
# How each codec is written, at about the quality of a camera's own recording: (container, ffmpeg options).
CODECS = {
    "mpeg4": ("avi", ["-c:v", "mpeg4", "-q:v", "3"]),
    "h264": ("mp4", ["-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p"]),
    "hevc": ("mp4", ["-c:v", "libx265", "-preset", "fast", "-crf", "24", "-pix_fmt", "yuv420p",
                     "-x265-params", "log-level=error"]),
}
SHORT_FRAMES = 4


def encode_cameras(inputs, codec, directory):
    """The rendered cameras re-encoded with codec into directory; returns their paths."""
    container, options = CODECS[codec]
    os.makedirs(directory)
    encoded = []
    for path in inputs:
        target = os.path.join(directory, os.path.splitext(os.path.basename(path))[0] + "." + container)
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-an"] + options + [target],
                       check=True)
        encoded.append(target)
    return encoded


def run_configuration(build, work, inputs, ini_lines, cores):
    """scenecast-stitch and its floor on the same inputs, one after the other."""
    ours = run_stitch(build, work, inputs, ini_lines, cores=cores)
    return ours, run_floor(build, work, inputs, ours["size"], ours["frames"], cores)


def report(name, measured, cores, short):
    ours, base = measured
    stitched = ours["child"]
    ours_rate = ours["frames"] / stitched.seconds
    floor_rate = ours["frames"] / base.seconds
    print(f"{name}: panorama {ours['size'][0]}x{ours['size'][1]}, {ours['frames']} frame sets")
    print(f"  scenecast-stitch: {ours_rate:.2f} frame sets/s (process wall {stitched.seconds:.1f} s; "
          f"its duration line {ours['run']:.1f} s), peak RSS {stitched.peak_mib:.0f} MiB, "
          f"{stitched.busy:.1f} cores busy on average")
    print(f"  floor (decode 3 + encode MP4S .mpeg): {floor_rate:.2f} frame sets/s "
          f"(wall {base.seconds:.1f} s), peak RSS {base.peak_mib:.0f} MiB, {base.busy:.1f} cores busy")
    ratio = ours_rate / floor_rate
    if short:
        print(f"  ratio stitch/floor: {ratio:.3f} (short run: no goal judged)", flush=True)
        return
    two_cores = cores is not None and len(cores) <= 2
    goal = RATIO_GOALS[name][1 if two_cores else 0]
    peak_goal = 1024 if two_cores else 2048
    first = f"{stitched.first_frame:.2f} s" if stitched.first_frame is not None else "not seen"
    print(f"  ratio stitch/floor: {ratio:.3f} (floor is {floor_rate / ours_rate:.1f}x faster); "
          f"goal {goal} {'met' if ratio >= goal else 'NOT met'}")
    print(f"  first panorama in the file after {first} (goal {FIRST_PANORAMA_GOAL_S} s on many cores); "
          f"peak {stitched.peak_mib:.0f} MiB (goal {peak_goal} MiB) "
          f"{'met' if stitched.peak_mib <= peak_goal else 'NOT met'}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--frames", type=int, default=250, help="frame sets rendered and stitched")
    parser.add_argument("--cores", type=int, default=0, help="pin the children to the first N allowed CPUs")
    parser.add_argument("--codec", choices=sorted(CODECS) + ["all"], default="all",
                        help="the cameras' codec (default: each of them in turn)")
    parser.add_argument("--short", action="store_true", help="a few frame sets, to check that it still runs")
    arguments = parser.parse_args()
    if arguments.short:
        arguments.frames = SHORT_FRAMES
    codecs = list(CODECS) if arguments.codec == "all" else [arguments.codec]
    build = os.path.abspath(arguments.build)
    allowed = sorted(os.sched_getaffinity(0))
    cores = set(allowed[:arguments.cores]) if arguments.cores else None

    scratch = tempfile.mkdtemp(prefix="scenecast-stitch-bench-")
    try:
        rendered = render_scene(build, scratch, arguments.frames)
        for codec in codecs:
            inputs = encode_cameras(rendered, codec, os.path.join(scratch, codec))
            print(f"conditions: 3 x 1280x720 {codec} inputs at 25 fps, {arguments.frames} frame sets, one "
                  f"calibration, {len(cores) if cores else len(allowed)} cores of {os.cpu_count()}, "
                  f"{os.uname().machine}, load average {os.getloadavg()[0]:.1f} at start", flush=True)
            for name, ini_lines in CONFIGURATIONS:
                work = os.path.join(scratch, codec, re.sub(r"\W+", "-", name))
                os.makedirs(work)
                report(name, run_configuration(build, work, inputs, ini_lines, cores), cores, arguments.short)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
