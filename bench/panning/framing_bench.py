#!/usr/bin/env python3
"""How well the whole job frames the action, on sample footage of each kind a user films: a match from two
wide-angle 1920x1080 cameras on a stand (a team of small players and a ball on a pitch), a pedestrian of
1.5% walking along the lower part of a panorama about 950 high, the demo's walker by a lake, and three
640x480 webcams of a hall. Each scene's cameras are rendered by scenecast-sample and the whole job is run on
them by scenecast-run with its defaults; the truth is carried into the stitched panorama
(scenecast-bench-map-truth) and the window shown on every frame is replayed from the pan file through the
stage's window model (src/panning/window_motion.py), checked against the panned video itself. Per scene:

  match       the mean share of the moving pixels (the players' and the ball's boxes) inside the window, the
              share of frames holding at least half of them, the median window width as a share of the
              panorama's, and the turns back of the camera per 3 seconds; beside them the share of the moving
              pixels inside the tracker's regions (what the planner had to go on);
  others      the share of frames, among those with the subject at least half in the panorama, whose window
              holds the subject's centre, and its whole box;
  every scene the job's exit status.

usage: python3 bench/panning/framing_bench.py [--build build] [--before-build DIR] [--short] [--only NAME]
                                              [--frames N] [--dir DIR]
  --before-build  also pans the same panorama and tracker lines with that build's scenecast-pan (an older
                  build: the figures from before a change), measured beside the job's; goals are judged on
                  the job's figures only
  --short         smaller cameras and 30 frames: every step runs, no goal is judged
  --dir           keep every scene's files there (default: a temporary directory, removed)
Exit status 1 when a goal is missed (never with --short), 2 when a step of the benchmark itself fails.
"""

import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional, Tuple

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "src" / "panning"))
import window_motion  # noqa: E402

QUIET_ENV = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8", "QT_QPA_PLATFORM": "offscreen"}
TURN_PIXELS = 12  # the window has turned back once it has gone this far the other way
REPLAY_FRAMES = 3  # panned frames compared with the crop the replayed window gives
REPLAY_FLOOR_DB = 24  # codec noise leaves 28 to 43 dB; a window a few pixels off falls below this


@dataclass
class Scene:
    name: str
    conditions: str
    cameras: int
    options: List[str]  # scenecast-sample's, without --out and --frames
    kind: str  # "team" or "subject"
    goals: Dict[str, Tuple[str, float]] = field(default_factory=dict)  # figure -> (">=" or "<=", goal)


def scenes(short: bool) -> List[Scene]:
    """The footage at realistic sizes; with --short, smaller cameras where the panorama still holds the
    stage's 800x600 window."""
    def rig(cameras, camera, panorama, small_camera=None, small_panorama=None):
        (cw, ch), (pw, ph) = (small_camera, small_panorama) if short and small_camera else (camera, panorama)
        return ["--cameras", str(cameras), "--camera-width", str(cw), "--camera-height", str(ch),
                "--width", str(pw), "--height", str(ph)]

    return [
        Scene("match", "2 wide-angle cameras of 1920x1080 on a stand, 22 players and a ball", 2,
              rig(2, (1920, 1080), (3840, 1740), (960, 540), (1920, 870))
              + ["--rig-fov", "125", "--subject", "team", "--players", "22", "--ball"],
              "team", {"moving pixels in window": (">=", 0.85), "frames holding half": (">=", 0.95),
                       "median width / panorama": ("<=", 0.40), "turns back per 3 s": ("<=", 1.0)}),
        Scene("pedestrian", "3 cameras of 1280x1024, a pedestrian of 1.5% walking back and forth low", 3,
              rig(3, (1280, 1024), (3000, 1000), (960, 768), (2250, 750))
              + ["--subject", "walker", "--subject-area", "1.5", "--subject-speed", "200", "--path", "back-and-forth"],
              "subject", {"centre in window": (">=", 0.95), "whole in window": (">=", 0.90)}),
        Scene("walker", "the demo's scene: 3 cameras of 960x540, a walker of 4% by a lake and bushes", 3,
              rig(3, (960, 540), (2304, 648))
              + ["--subject", "walker", "--subject-area", "4", "--subject-speed", "300", "--path", "back-and-forth",
                 "--water", "--foliage"],
              "subject", {"centre in window": (">=", 0.95)}),
        Scene("webcams", "3 webcams of 640x480 in a hall, overlapping by 45%, a walker of 4%", 3,
              rig(3, (640, 480), (1536, 576))
              + ["--overlap", "0.45", "--subject", "walker", "--subject-area", "4", "--subject-speed", "250",
                 "--path", "back-and-forth"],
              "subject", {"centre in window": (">=", 0.95)}),
    ]


def program(build: Path, name: str) -> str:
    for folder in ("tools", "tools/sample", "bench/panning", "."):
        path = build / folder / name
        if path.is_file() and os.access(path, os.X_OK):
            return str(path)
    raise SystemExit(f"{name} not found under {build}: build it first")


def run(command: List[str], cwd: Path, log: Path) -> Tuple[int, float]:
    """Runs a child with its output into log; its exit status and wall time."""
    started = time.monotonic()
    with open(log, "w") as out:
        status = subprocess.call(command, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                                 env=dict(os.environ, **QUIET_ENV))
    return status, time.monotonic() - started


def probe(video: Path) -> Tuple[int, int, float, int]:
    """Width, height, frame rate and frame count of a video, as ffprobe reads them."""
    output = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                             "stream=width,height,r_frame_rate,nb_read_frames", "-of", "json", str(video)],
                            capture_output=True, text=True, check=True).stdout
    stream = json.loads(output)["streams"][0]
    numerator, denominator = stream["r_frame_rate"].split("/")
    return (int(stream["width"]), int(stream["height"]), int(numerator) / int(denominator),
            int(stream["nb_read_frames"]))


def read_pans(path: Path) -> List[window_motion.Pan]:
    """The entries of panDataPointsOut.yaml in file order."""
    pans, entry = [], None

    def finish():
        if entry:
            pans.append(window_motion.Pan(int(entry["frame_start"]), float(entry["seconds"]), int(entry["location"]),
                                          int(entry["location_y"]) if "location_y" in entry else None,
                                          int(entry["width"]) if "width" in entry else None))

    inside = False
    for line in path.read_text().splitlines():
        if line.startswith("panPoints"):
            inside = True
            continue
        if not inside:
            continue
        text = line.strip()
        if text.startswith("-"):
            finish()
            entry = {}
            text = text[1:].strip()
        if ":" in text and entry is not None:
            key, value = text.split(":", 1)
            entry[key.strip()] = value.strip()
    finish()
    return pans


def shown_windows(job: Path, frames: int, output: Tuple[int, int], panorama: Tuple[int, int],
                  fps: float) -> List[Tuple[int, int, int, int]]:
    """The crop (left, top, width, height) shown on each panned frame, from the pan file."""
    model = window_motion.WindowModel(fps=fps, output_size=output, panorama_size=panorama)
    pans = read_pans(job / "panDataPointsOut.yaml")
    return [model.crop_rect(window) for window in window_motion.replay(model, pans, frames)]


def replay_psnr(job: Path, windows, output: Tuple[int, int]) -> Optional[float]:
    """The lowest PSNR between a few panned frames and the crops of the panorama the replay gives for them."""
    lowest = None
    for k in sorted({0, len(windows) // 2, len(windows) - 1})[:REPLAY_FRAMES]:
        left, top, width, height = windows[k]
        graph = (f"[0:v]select=eq(n\\,{k}),crop={width}:{height}:{left}:{top},"
                 f"scale={output[0]}:{output[1]}:flags=area,setpts=PTS-STARTPTS[a];"
                 f"[1:v]select=eq(n\\,{k}),setpts=PTS-STARTPTS[b];[a][b]psnr")
        result = subprocess.run(["ffmpeg", "-v", "info", "-nostats", "-i", str(job / "stitchedVideo.mpeg"), "-i",
                                 str(job / "outputVideo.avi"), "-filter_complex", graph, "-frames:v", "1", "-f",
                                 "null", "-"], capture_output=True, text=True)
        found = re.search(r"PSNR .*average:([0-9.]+|inf)", result.stderr)
        if not found:
            return None
        value = math.inf if found.group(1) == "inf" else float(found.group(1))
        lowest = value if lowest is None else min(lowest, value)
    return lowest


def clipped(box, size):
    """The part of a box (left, top, width, height, ...) inside a panorama of this size, or None."""
    left, top = max(0.0, box[0]), max(0.0, box[1])
    right, bottom = min(float(size[0]), box[0] + box[2]), min(float(size[1]), box[1] + box[3])
    if right <= left or bottom <= top:
        return None
    return [left, top, right - left, bottom - top]


def in_panorama(carried, size):
    """The truth carried into the stitched panorama, cut to what it shows (a cropped panorama shows less
    than the cameras saw): movers outside it are left out, and the subject's visible share shrinks by what
    lies outside."""
    for frame in carried["frames"]:
        frame["movers"] = [box for box in (clipped(mover, size) for mover in frame["movers"]) if box]
        subject = frame["subject"]
        if subject is not None:
            seen = clipped(subject, size)
            frame["subject"] = None if seen is None else seen + [
                subject[4] * seen[2] * seen[3] / (subject[2] * subject[3])]
    return carried


def inside(box, window) -> float:
    """The area of box (left, top, width, height) inside the window (left, top, width, height)."""
    width = min(box[0] + box[2], window[0] + window[2]) - max(box[0], window[0])
    height = min(box[1] + box[3], window[1] + window[3]) - max(box[1], window[1])
    return max(0.0, width) * max(0.0, height)


def turns_back(windows) -> int:
    """How often the window's centre reverses its horizontal direction by more than TURN_PIXELS."""
    turns, direction, extreme = 0, 0, None
    for left, _, width, _ in windows:
        x = left + width / 2
        if extreme is None:
            extreme = x
            continue
        if direction >= 0 and x > extreme or direction <= 0 and x < extreme:
            extreme = x
        elif abs(x - extreme) > TURN_PIXELS:
            turns += direction != 0
            direction = 1 if x > extreme else -1
            extreme = x
        if direction == 0 and abs(x - extreme) > TURN_PIXELS:
            direction = 1 if x > extreme else -1
    return turns


def regions_by_frame(job: Path) -> Dict[int, List[Tuple[int, int, int, int]]]:
    """The tracker's regions per panned frame (tracker line k is video frame k + 1), when there are any."""
    path = job / "tracking_output.regions.txt"
    regions = {}
    if not path.exists():
        return regions
    for line in path.read_text().splitlines():
        if line.startswith("#"):
            continue
        fields = [int(value) for value in line.split()]
        boxes = [tuple(fields[2 + 5 * i:6 + 5 * i]) for i in range(fields[1])]
        regions[fields[0] + 1] = boxes
    return regions


def covered(box, regions) -> float:
    """The share of a box inside the union of some regions, counted on a coarse grid of the box."""
    steps = 8
    hits = 0
    for i in range(steps):
        for j in range(steps):
            x = box[0] + (i + 0.5) * box[2] / steps
            y = box[1] + (j + 0.5) * box[3] / steps
            hits += any(r[0] <= x < r[0] + r[2] and r[1] <= y < r[1] + r[3] for r in regions)
    return hits / steps ** 2


def team_figures(truth, windows, panorama, fps, regions):
    shares, tracked = [], []
    for frame, window in enumerate(windows):
        movers = truth[frame]["movers"] if frame < len(truth) else []
        area = sum(box[2] * box[3] for box in movers)
        if area <= 0:
            continue
        shares.append(sum(inside(box, window) for box in movers) / area)
        if regions:
            found = regions.get(frame, [])
            tracked.append(sum(covered(box, found) * box[2] * box[3] for box in movers) / area)
    seconds = len(windows) / fps
    figures = {
        "moving pixels in window": statistics.mean(shares) if shares else 0.0,
        "frames holding half": sum(share >= 0.5 for share in shares) / len(shares) if shares else 0.0,
        "median width / panorama": statistics.median(w[2] for w in windows) / panorama[0],
        "turns back per 3 s": turns_back(windows) / (seconds / 3) if seconds > 0 else 0.0,
    }
    if tracked:
        figures["moving pixels in the tracker's regions"] = statistics.mean(tracked)
    return figures


def subject_figures(truth, windows):
    centre = whole = present = 0
    for frame, window in enumerate(windows):
        subject = truth[frame]["subject"] if frame < len(truth) else None
        if subject is None or subject[4] < 0.5:
            continue
        present += 1
        x, y = subject[0] + subject[2] / 2, subject[1] + subject[3] / 2
        centre += window[0] <= x < window[0] + window[2] and window[1] <= y < window[1] + window[3]
        whole += inside(subject, window) >= subject[2] * subject[3] - 1
    return {"centre in window": centre / present if present else 0.0,
            "whole in window": whole / present if present else 0.0}


def job_figures(scene: Scene, job: Path, carried) -> Tuple[Dict[str, float], str]:
    """The figures of one panned video in job (beside its panorama and pan file), and notes on it."""
    panned = job / "outputVideo.avi"
    if not panned.exists() or not (job / "panDataPointsOut.yaml").exists():
        return {}, "no panned video"
    width, height, fps, _ = probe(job / "stitchedVideo.mpeg")
    out_width, out_height, _, panned_frames = probe(panned)
    windows = shown_windows(job, panned_frames, (out_width, out_height), (width, height), fps)
    psnr = replay_psnr(job, windows, (out_width, out_height))
    notes = (f"output {out_width}x{out_height}, replayed window against the panned video "
             + ("n/a" if psnr is None else f"{psnr:.1f} dB"))
    if psnr is None or psnr < REPLAY_FLOOR_DB:
        notes += " (NOT the window shown)"
    if scene.kind == "team":
        return team_figures(carried["frames"], windows, (width, height), fps, regions_by_frame(job)), notes
    return subject_figures(carried["frames"], windows), notes


@dataclass
class Outcome:
    status: int
    figures: Dict[str, float]
    notes: str


def measure(scene: Scene, build: Path, before_build: Optional[Path], work: Path,
            frames: int) -> Tuple[Outcome, Optional[Outcome]]:
    """Renders the scene, runs the job, and takes the figures; with before_build also those of that build's
    panning stage on the same panorama and tracker lines."""
    sample = work / "sample"
    status, _ = run([program(build, "scenecast-sample"), "--out", str(sample), "--frames", str(frames)]
                    + scene.options, work, work / "sample.log")
    if status != 0:
        raise SystemExit(f"{scene.name}: scenecast-sample failed, see {work / 'sample.log'}")
    job = work / "job"
    for earlier in [job, *work.glob("job.run-*")]:
        shutil.rmtree(earlier, ignore_errors=True)
    cameras = [str(sample / f"camera{i}.avi") for i in range(1, scene.cameras + 1)]
    status, seconds = run([program(build, "scenecast-run"), *cameras, "--out", str(job)], work, work / "run.log")
    notes = f"job {seconds:.0f} s"
    if status != 0:
        # A failed job leaves its files in a directory of its own beside the output directory.
        left = sorted(work.glob("job.run-*"))
        if left:
            job = left[-1]
            notes += f" (failed: its files are in {job.name})"
    if not (job / "stitchedVideo.mpeg").exists() or not (job / "tracking_output.txt").exists():
        return Outcome(status, {}, notes + ", no panorama or tracker lines"), None
    width, height, _, stitched_frames = probe(job / "stitchedVideo.mpeg")
    mapped = work / "truth_stitched.json"
    if run([program(build, "scenecast-bench-map-truth"), str(sample / "truth.json"), str(sample / "panorama.avi"),
            str(job / "stitchedVideo.mpeg"), str(mapped)], work, work / "map.log")[0] != 0:
        raise SystemExit(f"{scene.name}: the truth could not be carried over, see {work / 'map.log'}")
    carried = in_panorama(json.loads(mapped.read_text()), (width, height))
    notes += f", panorama {width}x{height} ({stitched_frames} frames), {carried['matches']} truth matches"
    figures, panned = job_figures(scene, job, carried)
    after = Outcome(status, figures, f"{notes}, {panned}")
    if before_build is None:
        return after, None
    before = work / "before"
    shutil.rmtree(before, ignore_errors=True)
    before.mkdir()
    for name in ("stitchedVideo.mpeg", "tracking_output.txt"):
        shutil.copy(job / name, before / name)
    status, _ = run([program(before_build, "scenecast-pan"), "stitchedVideo.mpeg", "outputVideo.avi",
                     "tracking_output.txt"], before, work / "before.log")
    figures, panned = job_figures(scene, before, carried)
    return after, Outcome(status, figures, panned)


def report(scene: Scene, label: str, outcome: Outcome, judged: bool, missed: List[str]) -> None:
    """One line per figure, with its goal; the misses of a judged outcome are added to missed."""
    print(f"  {scene.name}{label} exit status: {outcome.status} (goal 0)")
    if outcome.status != 0 and judged:
        missed.append(f"{scene.name} exit status")
    for name, value in outcome.figures.items():
        goal = scene.goals.get(name)
        line = f"  {scene.name}{label} {name}: {value:.3f}"
        if goal:
            line += f" (goal {goal[0]} {goal[1]:.2f})"
            met = value >= goal[1] if goal[0] == ">=" else value <= goal[1]
            if not met and judged:
                missed.append(f"{scene.name} {name}")
                line += " MISSED"
        print(line)
    for name, goal in scene.goals.items():
        if name not in outcome.figures:
            print(f"  {scene.name}{label} {name}: not measured (goal {goal[0]} {goal[1]:.2f})"
                  + (" MISSED" if judged else ""))
            if judged:
                missed.append(f"{scene.name} {name}")


def main(arguments: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--before-build")
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--only")
    parser.add_argument("--frames", type=int)
    parser.add_argument("--dir")
    options = parser.parse_args(arguments)
    build = Path(options.build).resolve()
    before_build = Path(options.before_build).resolve() if options.before_build else None
    frames = options.frames or (30 if options.short else 375)
    root = Path(options.dir).resolve() if options.dir else Path(tempfile.mkdtemp(prefix="framing-bench-"))
    chosen = [scene for scene in scenes(options.short) if options.only in (None, scene.name)]
    if not chosen:
        raise SystemExit(f"no scene named {options.only}")
    print(f"conditions: {frames} frames at 25 fps per scene, rendered by scenecast-sample"
          f"{' with smaller cameras (--short: no goal judged)' if options.short else ''}; "
          f"the whole job by {program(build, 'scenecast-run')} with its defaults"
          + (f", and beside it (before) the panning stage {program(before_build, 'scenecast-pan')} on the same "
             "panorama and tracker lines" if before_build else "") + f"; cores: {os.cpu_count()}")
    missed = []
    try:
        for scene in chosen:
            work = root / scene.name
            work.mkdir(parents=True, exist_ok=True)
            after, before = measure(scene, build, before_build, work, frames)
            print(f"{scene.name}: {scene.conditions}; {after.notes}")
            report(scene, "", after, not options.short, missed)
            if before:
                print(f"  {scene.name} before: {before.notes}")
                report(scene, " before", before, False, missed)
    finally:
        if not options.dir:
            shutil.rmtree(root, ignore_errors=True)
    if options.short:
        print("result: every step ran (--short: goals not judged)")
        return 0
    print("result: " + ("every goal met" if not missed else "missed: " + ", ".join(missed)))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
