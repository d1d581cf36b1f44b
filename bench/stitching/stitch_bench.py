#!/usr/bin/env python3
"""Throughput of the whole stitching run against its floor, in one run.

Renders a sample scene of three 1280x720 cameras, then for the default settings (multi-band blending, one
calibration) and for BlendType = feather runs

  * scenecast-stitch on all frame sets, and
  * the floor: decoding the three inputs and encoding panorama-sized frames with the same codec (MP4S),
    with no stitching in between (scenecast-compare-floor),

and prints frame sets per second of both, their ratio and the peak resident memory of each child.

    python3 bench/stitching/stitch_bench.py --build build [--frames 250] [--cores 2]
    cmake --build build --target stitch-bench
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

# The output holds its first panorama once it has grown past its header and one intra-coded frame's worth.
FIRST_FRAME_BYTES = 64 * 1024
# Goals per configuration: (ratio to the floor on many cores, on two cores).
RATIO_GOALS = {"default (multiband)": (0.8, 0.5), "feather": (1.2, 0.8)}
FIRST_PANORAMA_GOAL_S = 1.3
QUIET = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8", "QT_QPA_PLATFORM": "offscreen"}
CONFIGURATIONS = [("default (multiband)", []), ("feather", ["BlendType = feather"])]


def program(build, name):
    for folder in ("tools", "tools/sample", "bench/stitching"):
        path = os.path.join(build, folder, name)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"{name} not found under {build}: build it first")


def run_child(command, cwd, cores, watch=None):
    """Runs one child to its end; returns (stdout, wall seconds, peak resident MiB, cores busy on average,
    seconds until the file `watch` first held a frame or None)."""
    pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
    started = time.monotonic()
    child = subprocess.Popen(command, cwd=cwd, env=dict(os.environ, **QUIET), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, preexec_fn=pin)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.append(child.stdout.read()))
    reader.start()
    first_frame = None
    while reader.is_alive():
        if watch and first_frame is None and os.path.exists(watch) and os.path.getsize(watch) >= FIRST_FRAME_BYTES:
            first_frame = time.monotonic() - started
        reader.join(0.005)
    output = "".join(chunks)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{os.path.basename(command[0])} failed:\n{output[-2000:]}")
    return output, seconds, usage.ru_maxrss / 1024.0, (usage.ru_utime + usage.ru_stime) / seconds, first_frame


def stitch(build, work, inputs, ini_lines, cores):
    with open(os.path.join(work, "stitching.ini"), "w") as ini:
        ini.write("".join(line + "\n" for line in ini_lines))
    output, wall, peak, busy, first = run_child([program(build, "scenecast-stitch")] + inputs, work, cores,
                                                watch=os.path.join(work, "stitchedVideo.mpeg"))
    size = re.search(r"Width = (\d+) Height = (\d+)", output)
    progress = re.findall(r"Stitching progress: (\d+) /", output)
    took = re.search(r"Stitching took ([0-9.]+) seconds", output)
    if not (size and progress and took):
        sys.exit("scenecast-stitch did not report its size, progress or duration:\n" + output[-2000:])
    frames = int(progress[-1])
    return {"size": (int(size.group(1)), int(size.group(2))), "frames": frames, "run": float(took.group(1)),
            "wall": wall, "peak": peak, "busy": busy, "first": first}


def floor(build, work, inputs, size, frames, cores):
    _, wall, peak, busy, _ = run_child([program(build, "scenecast-compare-floor"), "--size", f"{size[0]}x{size[1]}",
                               "--frames", str(frames), "--out", os.path.join(work, "floor.mpeg")] + inputs,
                              work, cores)
    return {"wall": wall, "peak": peak, "busy": busy}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--frames", type=int, default=250, help="frame sets rendered and stitched")
    parser.add_argument("--cores", type=int, default=0, help="pin the children to the first N allowed CPUs")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    allowed = sorted(os.sched_getaffinity(0))
    cores = set(allowed[:arguments.cores]) if arguments.cores else None

    scratch = tempfile.mkdtemp(prefix="scenecast-stitch-bench-")
    try:
        run_child([program(build, "scenecast-sample"), "--out", scratch, "--width", "3072", "--height", "800",
                   "--cameras", "3", "--camera-width", "1280", "--camera-height", "720", "--overlap", "0.3",
                   "--frames", str(arguments.frames), "--fps", "25", "--no-panorama"], scratch, None)
        inputs = [os.path.join(scratch, f"camera{i}.avi") for i in (1, 2, 3)]
        print(f"conditions: 3 x 1280x720 MJPG/AVI inputs at 25 fps, {arguments.frames} frame sets, one "
              f"calibration, {len(cores) if cores else len(allowed)} cores of {os.cpu_count()}, "
              f"{os.uname().machine}, load average {os.getloadavg()[0]:.1f} at start", flush=True)
        for name, ini_lines in CONFIGURATIONS:
            work = os.path.join(scratch, re.sub(r"\W+", "-", name))
            os.makedirs(work)
            ours = stitch(build, work, inputs, ini_lines, cores)
            base = floor(build, work, inputs, ours["size"], ours["frames"], cores)
            ours_rate = ours["frames"] / ours["wall"]
            floor_rate = ours["frames"] / base["wall"]
            print(f"{name}: panorama {ours['size'][0]}x{ours['size'][1]}, {ours['frames']} frame sets")
            print(f"  scenecast-stitch: {ours_rate:.2f} frame sets/s (process wall {ours['wall']:.1f} s; "
                  f"its duration line {ours['run']:.1f} s), peak RSS {ours['peak']:.0f} MiB, "
                  f"{ours['busy']:.1f} cores busy on average")
            print(f"  floor (decode 3 + encode MP4S .mpeg): {floor_rate:.2f} frame sets/s "
                  f"(wall {base['wall']:.1f} s), peak RSS {base['peak']:.0f} MiB, {base['busy']:.1f} cores busy")
            ratio = ours_rate / floor_rate
            two_cores = cores is not None and len(cores) <= 2
            goal = RATIO_GOALS[name][1 if two_cores else 0]
            peak_goal = 1024 if two_cores else 2048
            first = f"{ours['first']:.2f} s" if ours["first"] is not None else "not seen"
            print(f"  ratio stitch/floor: {ratio:.3f} (floor is {floor_rate / ours_rate:.1f}x faster); "
                  f"goal {goal} {'met' if ratio >= goal else 'NOT met'}")
            print(f"  first panorama in the file after {first} (goal {FIRST_PANORAMA_GOAL_S} s on many cores); "
                  f"peak {ours['peak']:.0f} MiB (goal {peak_goal} MiB) "
                  f"{'met' if ours['peak'] <= peak_goal else 'NOT met'}", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
