#!/usr/bin/env python3
"""Benchmark of the converter's framing on synthetic tracks (tests/panning/synthetic_tracks.py): a team on a
pitch, a pedestrian low in the panorama, a walker. Each scene's tracker files are planned by the converter
(as the panning stage runs it, at the given output size) and the plan is played through the window model;
the figures are taken against the scene's truth:
  team: the mean share of the moving pixels inside the window, the share of frames holding at least half
        of them, the median window width against the panorama's, and the seconds between turns back;
  subjects: the share of the frames with the subject's centre, and its whole box, inside the window.
Beside them the same figures for the plan of the x planner alone with the stage's fixed 800x600 window at
its fixed height (the converter before framing), and for the team, a window of the median width following
the centroid of the moving pixels. Then the time to plan 10 minutes of the team's track.

usage: python3 bench/panning/framing_planning_bench.py [--output-size 1280x720] [--seconds 60] [--short]
  --short  5 s scenes and 20 s of planning: every step runs, no floor is judged
Exit status 1 when a figure misses its floor (never with --short).
"""

import argparse
import os
import statistics
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "src" / "panning"))
sys.path.insert(0, str(ROOT / "tests" / "panning"))
import framing  # noqa: E402
import json_to_pan_file as converter  # noqa: E402
import synthetic_tracks  # noqa: E402
import window_motion  # noqa: E402

TEAM_FLOORS = {"kept": 0.85, "half on": 0.95, "width": 0.40, "turn s": 3.0}
SUBJECT_FLOORS = {"centre in": 0.95, "whole in": 0.90}
PLANNING_FLOOR_S = 5.0
TURN_PIXELS = 12  # a turn back counts once the window has gone this far the other way


def plan(scene, output, options=(), with_regions=True):
    """The converter's pans for the scene, and its report lines."""
    with tempfile.TemporaryDirectory() as directory:
        tracker = os.path.join(directory, "tracking_output.txt")
        Path(tracker).write_text("".join(scene.tracker_lines))
        if with_regions:
            Path(framing.regions_file_for(tracker)).write_text("".join(scene.regions_lines))
        environment = {"SCENECAST_FPS": str(scene.fps), "SCENECAST_PANORAMA_SIZE": "%dx%d" % scene.panorama,
                       "SCENECAST_OUTPUT_SIZE": "%dx%d" % output}
        started = time.process_time()
        import contextlib
        import io
        report = io.StringIO()
        with contextlib.redirect_stderr(report):
            status = converter.main(["--output-dir", directory, *options, tracker], environment)
        elapsed = time.process_time() - started  # the converter is one thread: its processor time
        if status != 0:
            raise SystemExit(f"the converter failed on {scene.name}: {report.getvalue()}")
        text = Path(directory, converter.PAN_FILE_NAME).read_text()
    return synthetic_tracks.pans_in(text), report.getvalue(), elapsed


def x_only_plan(scene):
    """The x planner alone, as the converter planned before it framed in y and width."""
    detections = converter.parse_tracker_lines(scene.tracker_lines, scene.name)
    settings = converter.Settings(fps=scene.fps, panorama_width=scene.panorama[0], panorama_height=scene.panorama[1])
    return converter.plan_from_detections(detections, settings)


def windows(pans, scene, output):
    """The crop the stage shows on every frame, as (left, top, width, height)."""
    model = window_motion.WindowModel(scene.fps, output, scene.panorama)
    return [model.crop_rect(window) for window in window_motion.replay(model, pans, scene.frames)]


def team_figures(scene, shown):
    shares = []
    for frame, boxes in scene.truth.items():
        total = sum(w * h for _, _, w, h in boxes)
        if total == 0:
            continue
        left, top, w, h = shown[frame - 1]
        kept = sum(framing.Box(*box).overlap(left, top, left + w, top + h) for box in boxes)
        shares.append(kept / total)
    centres = [left + w / 2 for left, _, w, _ in shown]
    return {
        "kept": sum(shares) / len(shares),
        "half on": sum(1 for s in shares if s >= 0.5) / len(shares),
        "width": statistics.median(w for _, _, w, _ in shown) / scene.panorama[0],
        "turn s": scene.frames / scene.fps / max(1, synthetic_tracks.turns_back(centres, TURN_PIXELS)),
    }


def subject_figures(scene, shown):
    centre = whole = 0
    for frame, (x, y, w, h) in scene.subject.items():
        left, top, ww, hh = shown[frame - 1]
        centre += left <= x + w / 2 < left + ww and top <= y + h / 2 < top + hh
        whole += left <= x and x + w <= left + ww and top <= y and y + h <= top + hh
    return {"centre in": centre / len(scene.subject), "whole in": whole / len(scene.subject)}


def centroid_windows(scene, width, output):
    """A window of the given width on the centroid of the moving pixels, smoothed over a second."""
    height = int(width * output[1] / output[0] + 0.5)
    centres = []
    last = (scene.panorama[0] / 2, scene.panorama[1] / 2)
    for frame in range(1, scene.frames + 1):
        boxes = scene.truth.get(frame, [])
        area = sum(w * h for _, _, w, h in boxes)
        if area:
            last = (sum((x + w / 2) * w * h for x, _, w, h in boxes) / area,
                    sum((y + h / 2) * w * h for _, y, w, h in boxes) / area)
        centres.append(last)
    reach = scene.fps // 2
    shown = []
    for i in range(len(centres)):
        near = centres[max(0, i - reach): i + reach + 1]
        x = min(max(sum(c[0] for c in near) / len(near), width / 2), scene.panorama[0] - width / 2)
        y = min(max(sum(c[1] for c in near) / len(near), height / 2), scene.panorama[1] - height / 2)
        shown.append((int(x - width / 2), int(y - height / 2), width, height))
    return shown


def line(name, figures, floors):
    text = "  ".join(f"{key} {value:.2f}" if key in ("turn s",) else f"{key} {value:.0%}"
                     for key, value in figures.items())
    return f"  {name:34} {text}"


def missed(figures, floors):
    return [key for key, floor in floors.items()
            if (figures[key] > floor if key == "width" else figures[key] < floor)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output-size", default="1280x720")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--short", action="store_true")
    arguments = parser.parse_args()
    if arguments.short:
        arguments.seconds = 5
    output = tuple(int(v) for v in arguments.output_size.split("x"))
    print(f"framing on synthetic tracks, output {output[0]}x{output[1]}, {arguments.seconds:g} s per scene")
    failures = []
    team = synthetic_tracks.team(seconds=arguments.seconds)
    print(f"team: {team.panorama[0]}x{team.panorama[1]}, 20 players; floors: kept >= 85%, half on >= 95% of "
          "frames, width <= 40%, turn s >= 3")
    pans, report, _ = plan(team, output)
    framed = team_figures(team, windows(pans, team, output))
    print(line("framed (auto)", framed, TEAM_FLOORS) + f"  pans {len(pans)}")
    print("    " + report.strip().splitlines()[-1])
    failures += ["team " + key for key in missed(framed, TEAM_FLOORS)]
    old = x_only_plan(team)
    print(line("x planner, fixed 800x600 window", team_figures(team, windows(old, team, (800, 600))), TEAM_FLOORS))
    width = int(framed["width"] * team.panorama[0])
    centroid = team_figures(team, centroid_windows(team, width, output))
    print(line(f"centroid, fixed {width} px window", centroid, TEAM_FLOORS))
    for scene in (synthetic_tracks.low_subject(seconds=arguments.seconds),
                  synthetic_tracks.walker(seconds=arguments.seconds)):
        print(f"{scene.name}: {scene.panorama[0]}x{scene.panorama[1]}; floors: centre in >= 95%, whole in >= 90%")
        pans, report, _ = plan(scene, output)
        figures = subject_figures(scene, windows(pans, scene, output))
        print(line("framed (auto)", figures, SUBJECT_FLOORS) + f"  pans {len(pans)}")
        failures += [f"{scene.name} {key}" for key in missed(figures, SUBJECT_FLOORS)]
        old = x_only_plan(scene)
        print(line("x planner, fixed 800x600 window", subject_figures(scene, windows(old, scene, (800, 600))),
                   SUBJECT_FLOORS))
    long_team = synthetic_tracks.team(seconds=20 if arguments.short else 600)
    _, _, elapsed = plan(long_team, output)
    print(f"planning {long_team.frames / 25:g} s of the team's track ({long_team.frames} frames, "
          f"{sum(len(b) for b in long_team.truth.values()) / long_team.frames:.0f} regions a frame): "
          f"{elapsed:.2f} s of processor time, floor {PLANNING_FLOOR_S:g} s")
    if elapsed > PLANNING_FLOOR_S:
        failures.append("planning time")
    if failures:
        print("BELOW FLOOR: " + ", ".join(failures) + (" (short run: not judged)" if arguments.short else ""))
    return 1 if failures and not arguments.short else 0


if __name__ == "__main__":
    sys.exit(main())
