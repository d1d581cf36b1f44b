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
import tempfile

from bench_support import Child, program, render_scene, run_floor, run_stitch

CONFIGURATIONS = [
    # name, stitching.ini lines, reference options
    ("multiband", ["BlendType = multiband"], ["--blend", "multiband", "--warp", "paniniA2B1"]),
    ("feather", ["BlendType = feather"], ["--blend", "feather", "--warp", "paniniA2B1"]),
    ("spherical", ["WarpType = spherical"], ["--blend", "multiband", "--warp", "spherical"]),
]


def run_reference(build, work, inputs, options, frames, features):
    child = Child([program(build, "scenecast-reference-stitcher"), "--features", features, "--frames",
                   str(frames), "--out", os.path.join(work, "reference.mpeg")] + options + inputs, work).check()
    steady = re.search(r"steady ([0-9.]+) frame sets/s", child.output)
    return float(steady.group(1)), child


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
        ours = run_stitch(build, work, inputs, ini_lines)
        ours["fps"] = ours["frames"] / ours["run"]
        ours["peak"] = ours["child"].peak_mib
        floor_child = run_floor(build, work, inputs, ours["size"], ours["frames"])
        floor = float(re.search(r"([0-9.]+) frame sets/s", floor_child.output).group(1))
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
