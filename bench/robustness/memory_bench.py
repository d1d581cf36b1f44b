#!/usr/bin/env python3
"""Peak memory of scenecast-stitch under a memory budget: 3 x 1280x720 and 4 x 1920x1080 sample cameras at
SCENECAST_MEMORY_BUDGET_MB = 300, 500 and 1000, each run measured by /usr/bin/time -v.

    python3 bench/robustness/memory_bench.py [--build build] [--frames 90] [--budgets 300 500 1000] [--keep DIR]

One line per run: its conditions, the peak resident set, and the floor it is compared with: the budget plus
one frame set per compose worker (the workers the run's own accounting, printed under --verbose, chose), and
whether the run said that the budget could not be met.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

QUIET = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8"}
RIGS = [  # cameras, camera size, scene size
    (3, (1280, 720), (2880, 960)),
    (4, (1920, 1080), (5760, 1440)),
]


def program(build, name):
    for folder in ("tools", "tools/sample"):
        path = os.path.join(os.path.abspath(build), folder, name)
        if os.path.isfile(path):
            return path
    sys.exit(f"{name} not found under {build}")


def cameras(build, work, count, size, scene, frames):
    folder = os.path.join(work, f"{count}x{size[0]}x{size[1]}-{frames}")
    if not os.path.exists(os.path.join(folder, f"camera{count}.avi")):
        subprocess.run([program(build, "scenecast-sample"), "--out", folder, "-q", "--frames", str(frames),
                        "--cameras", str(count), "--camera-width", str(size[0]), "--camera-height", str(size[1]),
                        "--width", str(scene[0]), "--height", str(scene[1]), "--no-panorama"],
                       check=True, stdout=subprocess.DEVNULL, env={**os.environ, **QUIET})
    return [os.path.join(folder, f"camera{k}.avi") for k in range(1, count + 1)]


def run(build, videos, budget, work):
    folder = tempfile.mkdtemp(dir=work)
    command = ["/usr/bin/time", "-v", program(build, "scenecast-stitch"), "--verbose"] + videos
    done = subprocess.run(command, cwd=folder, capture_output=True, text=True, errors="replace",
                          env={**os.environ, **QUIET, "SCENECAST_MEMORY_BUDGET_MB": str(budget)})
    shutil.rmtree(folder, ignore_errors=True)
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    seconds = re.search(r"Elapsed \(wall clock\) time .*: (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
    workers = re.search(r"; (\d+) compose workers? x", done.stderr)
    wall = (int(seconds.group(1) or 0) * 3600 + int(seconds.group(2)) * 60 + float(seconds.group(3))) if seconds else 0
    return (done.returncode, int(peak.group(1)) / 1024 if peak else 0, int(workers.group(1)) if workers else None,
            "cannot be met" in done.stderr, wall)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--frames", type=int, default=90)
    parser.add_argument("--budgets", type=int, nargs="*", default=[300, 500, 1000])
    parser.add_argument("--keep", help="the sample cameras go here and are kept between runs")
    arguments = parser.parse_args()
    work = arguments.keep or tempfile.mkdtemp(prefix="scenecast-memory-")
    os.makedirs(work, exist_ok=True)
    print(f"build {os.path.abspath(arguments.build)}, {arguments.frames} frame sets, {os.cpu_count()} cores")
    print(f"{'cameras':>15} {'budget':>7} {'exit':>4} {'seconds':>7} {'peak MiB':>8} {'floor MiB':>9} {'workers':>7}  verdict")
    for count, size, scene in RIGS:
        videos = cameras(arguments.build, work, count, size, scene, arguments.frames)
        frame_set = count * size[0] * size[1] * 3 / 2**20
        for budget in arguments.budgets:
            status, peak, workers, said, wall = run(arguments.build, videos, budget, work)
            # A build without the accounting does not say how many workers it took: one is the kindest floor.
            floor = budget + (workers or 1) * frame_set
            verdict = ("failed" if status != 0 else "within" if peak <= floor
                       else "over, said so" if said else "over, silently")
            print(f"{count:>3} x {size[0]}x{size[1]:<5} {budget:>7} {status:>4} {wall:>7.1f} {peak:>8.0f} {floor:>9.0f} "
                  f"{workers if workers else '-':>7}  {verdict}", flush=True)
    if not arguments.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
