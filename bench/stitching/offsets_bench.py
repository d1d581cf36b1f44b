#!/usr/bin/env python3
"""What finding the cameras' start offsets costs against the whole stitch of a recording, in one run.

Renders a sample scene of three 1280x720 cameras (a walker going back and forth, bushes swaying, a passer-by),
cuts each camera's video so that they start 0, 7 and 13 frames into the scene, as if started by hand, and
stitches them twice with scenecast-stitch: once with the scene's sound on every camera (each at its own gain
with its own noise), once without sound. For each it prints the offsets found against the true ones with
their sureness, the seconds the finding took (from the run's timeline), the seconds of the whole stitch, and
the finding's share of the rest of the stitch against a floor of 10%.

    python3 bench/stitching/offsets_bench.py --build build [--seconds 60] [--keep DIR]
    cmake --build build --target offsets-bench
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from bench_support import QUIET_ENV, program

FPS = 25
LATE_FRAMES = (0, 7, 13)
# Each camera's gain of the scene's sound and amplitude of its own white noise.
SOUND = ((1.0, 0.05), (0.3, 0.1), (2.5, 0.15))
SHARE_FLOOR = 0.10


def run(command, cwd, extra_env=None):
    env = dict(os.environ, **QUIET_ENV, **(extra_env or {}))
    started = time.monotonic()
    done = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True)
    seconds = time.monotonic() - started
    if done.returncode != 0:
        sys.exit(f"{os.path.basename(command[0])} failed with exit code {done.returncode}:\n"
                 f"{done.stdout[-1500:]}{done.stderr[-1500:]}")
    return done, seconds


def render(build, directory, frames):
    run([program(build, "scenecast-sample"), "--out", directory, "--width", "3072", "--height", "800",
         "--cameras", "3", "--camera-width", "1280", "--camera-height", "720", "--overlap", "0.3",
         "--frames", str(frames), "--fps", str(FPS), "--subject", "walker", "--path", "back-and-forth",
         "--subject-speed", "600", "--foliage", "--passer-by", "--no-panorama"], os.path.dirname(directory))
    return [os.path.join(directory, f"camera{i}.avi") for i in (1, 2, 3)]


def cut(source, late, frames, target):
    """The camera's video from scene frame `late` on, `frames` long."""
    run(["ffmpeg", "-loglevel", "error", "-y", "-i", source, "-vf",
         f"trim=start_frame={late}:end_frame={late + frames},setpts=PTS-STARTPTS", "-c:v", "mjpeg",
         "-q:v", "3", target], os.path.dirname(target))


def with_sound(video, late, frames, camera, target):
    """The video with the scene's sound from its start, at the camera's gain, plus noise of its own."""
    gain, noise = SOUND[camera]
    length = frames / FPS
    graph = (f"anoisesrc=r=16000:c=pink:seed=7:a=0.4:d={length + 1},atrim=start={late / FPS}:duration={length},"
             f"asetpts=PTS-STARTPTS,volume={gain}[scene];anoisesrc=r=16000:c=white:seed={100 + camera}:"
             f"a={noise}:d={length}[own];[scene][own]amix=inputs=2:normalize=0,atrim=duration={length}[a]")
    run(["ffmpeg", "-loglevel", "error", "-y", "-i", video, "-filter_complex", graph, "-map", "0:v", "-map", "[a]",
         "-c:v", "copy", "-c:a", "aac", "-b:a", "96k", target], os.path.dirname(target))


def timeline_ms(errors, what):
    found = re.search(r"^timeline\s+([0-9.]+)\s.*" + re.escape(what) + "$", errors, re.MULTILINE)
    if not found:
        sys.exit(f"no timeline mark '{what}' in:\n{errors[-2000:]}")
    return float(found.group(1))


def stitch(build, work, inputs):
    shutil.rmtree(work, ignore_errors=True)  # an earlier run's, in a kept directory
    os.makedirs(work)
    done, seconds = run([program(build, "scenecast-stitch")] + inputs, work, {"SCENECAST_TIMELINE": "1"})
    line = re.search(r"^Start offsets \(frames skipped at each camera's start\): (.*)\.$", done.stderr,
                     re.MULTILINE)
    if not line:
        sys.exit("scenecast-stitch did not say its start offsets:\n" + done.stderr[-2000:])
    found = re.findall(r"#(\d+) (\d+) \((\w+)(?:, ([0-9.]+))?\)", line.group(1))
    finding = (timeline_ms(done.stderr, "start offsets settled") - timeline_ms(done.stderr, "inputs opened")) / 1000
    frames = re.search(r"of # of frames total: (\d+)", done.stdout)
    return {"found": found, "finding": finding, "stitch": seconds, "frames": int(frames.group(1)) if frames else 0}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default="build", help="the CMake build directory")
    parser.add_argument("--seconds", type=float, default=60, help="length of each camera's recording")
    parser.add_argument("--keep", help="render into this directory and keep it")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    frames = int(round(arguments.seconds * FPS))
    scratch = os.path.abspath(arguments.keep) if arguments.keep else tempfile.mkdtemp(prefix="scenecast-offsets-")
    os.makedirs(scratch, exist_ok=True)
    try:
        mute = [os.path.join(scratch, f"mute{camera + 1}.avi") for camera in range(len(LATE_FRAMES))]
        sound = [os.path.join(scratch, f"sound{camera + 1}.mp4") for camera in range(len(LATE_FRAMES))]
        # A kept directory that holds the inputs already is used as it is.
        if not all(os.path.isfile(path) for path in mute + sound):
            scene = render(build, os.path.join(scratch, "scene"), frames + max(LATE_FRAMES))
            for camera, late in enumerate(LATE_FRAMES):
                cut(scene[camera], late, frames, mute[camera])
                with_sound(mute[camera], late, frames, camera, sound[camera])
        truth = [max(LATE_FRAMES) - late for late in LATE_FRAMES]
        print(f"conditions: 3 x 1280x720 cameras at {FPS} fps, {arguments.seconds:g} s each ({frames} frames), "
              f"started {', '.join(map(str, LATE_FRAMES))} frames late (true offsets {truth}); a walker back and "
              f"forth, swaying bushes, a passer-by; {os.cpu_count()} cores, load average "
              f"{os.getloadavg()[0]:.1f} at start", flush=True)
        worst = 0
        for name, inputs in (("with sound (AAC in MP4)", sound), ("without sound (MJPEG in AVI)", mute)):
            result = stitch(build, os.path.join(scratch, re.sub(r"\W+", "-", name)), inputs)
            offsets = ", ".join(f"#{video} {frames_found} (true {truth[int(video) - 1]}, {source}"
                                f"{', ' + sure if sure else ''})" for video, frames_found, source, sure in
                                result["found"])
            rest = result["stitch"] - result["finding"]
            share = result["finding"] / rest if rest > 0 else float("inf")
            worst = max(worst, share)
            print(f"{name}: offsets found {offsets}")
            print(f"  finding {result['finding']:.2f} s, whole stitch {result['stitch']:.1f} s "
                  f"({result['frames']} frame sets): finding is {share:.1%} of the rest (floor {SHARE_FLOOR:.0%})",
                  flush=True)
        print(f"result: {'within' if worst <= SHARE_FLOOR else 'ABOVE'} the floor ({worst:.1%} at most against "
              f"{SHARE_FLOOR:.0%})")
    finally:
        if not arguments.keep:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
