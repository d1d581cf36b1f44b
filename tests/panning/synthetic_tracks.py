"""Synthetic tracks for the framing tests and benchmarks: what the tracker would report (its main file and its
regions file) for scenes of three kinds, with the truth they were made from.

  * team: players in loose groups running over a pitch seen from a stand (the far ones higher and smaller),
    following a ball that the play carries from one end to the other; the tracker misses a region now and
    then, jitters its boxes and loses players who stand still;
  * low subject: one pedestrian walking back and forth along the lower part of a panorama;
  * walker: one subject crossing a panorama at mid height, as the default sample scene.

Deterministic: the same arguments give the same scene.
"""

import math
import random
from dataclasses import dataclass, field
from typing import Dict, List, Tuple

Box = Tuple[int, int, int, int]  # x, y (top-left), w, h


@dataclass
class Scene:
    name: str
    panorama: Tuple[int, int]
    fps: int
    frames: int  # panning stage frames 1..frames
    truth: Dict[int, List[Box]] = field(default_factory=dict)  # per frame every moving thing's box
    subject: Dict[int, Box] = field(default_factory=dict)  # per frame the one subject, when there is one
    tracker_lines: List[str] = field(default_factory=list)
    regions_lines: List[str] = field(default_factory=list)


HEADER = "# scenecast tracking regions 1: FRAME COUNT then COUNT times X Y W H FOLLOWED\n"


def _tracker_files(scene: Scene, reported: Dict[int, List[Box]], followed: Dict[int, int]) -> None:
    """Tracker line k is the panning stage's frame k + 2; a video of N frames has lines 2..N-2."""
    scene.regions_lines = [HEADER]
    for k in range(2, scene.frames - 1):
        boxes = reported.get(k + 2, [])
        chosen = followed.get(k + 2)
        if chosen is None or not boxes:
            scene.tracker_lines.append(f"{k} - -\n")
        else:
            x, y, w, h = boxes[chosen]
            scene.tracker_lines.append(f"{k} {x + w // 2} {y + h // 3}\n")
        fields = [f"{x} {y} {w} {h} {1 if i == chosen else 0}" for i, (x, y, w, h) in enumerate(boxes)]
        scene.regions_lines.append(" ".join([str(k), str(len(boxes))] + fields) + "\n")


def _clip(box, panorama) -> Box:
    x, y, w, h = box
    x0, y0 = max(0, int(x)), max(0, int(y))
    x1, y1 = min(panorama[0], int(x + w)), min(panorama[1], int(y + h))
    return x0, y0, max(0, x1 - x0), max(0, y1 - y0)


def team(seconds=60.0, players=20, panorama=(3860, 1750), fps=25, seed=1) -> Scene:
    rng = random.Random(seed)
    width, height = panorama
    frames = int(seconds * fps)
    scene = Scene("team", panorama, fps, frames)
    pitch_top, pitch_bottom = 0.5 * height, 0.88 * height
    # Each player keeps a place in the formation (across the pitch and along it), stretched as the play
    # spreads, with a wandering of its own; two keepers stay near their goals.
    places = [(rng.uniform(-1, 1), rng.uniform(0, 1)) for _ in range(players - 2)]
    wander = [(rng.uniform(0, 6.28), rng.uniform(0.2, 0.6), rng.uniform(40, 160)) for _ in range(players)]
    ball, ball_speed, goal = 0.5 * width, 0.0, 0.5 * width
    reported: Dict[int, List[Box]] = {}
    followed: Dict[int, int] = {}
    previous: Dict[int, Tuple[float, float]] = {}
    for frame in range(1, frames + 1):
        t = frame / fps
        if abs(goal - ball) < 30 or rng.random() < 0.01:
            goal = rng.uniform(0.12, 0.88) * width  # a pass, a clearance, a run
        ball_speed += (_sign(goal - ball) * 420 - ball_speed) * 0.04
        ball += ball_speed / fps
        spread = 0.26 * width * (1.0 + 0.5 * math.sin(t * 0.21 + 1.0))
        boxes = []
        for index in range(players):
            if index < players - 2:
                across, depth = places[index]
                phase, rate, reach = wander[index]
                x = ball + across * spread + reach * math.sin(rate * t + phase)
                y = pitch_top + (pitch_bottom - pitch_top) * min(1.0, max(0.0, depth + 0.08 * math.sin(0.3 * rate * t + phase)))
            else:
                x = (0.05 if index == players - 2 else 0.95) * width + 30 * math.sin(0.4 * t + index)
                y = pitch_top + 0.45 * (pitch_bottom - pitch_top)
            x = min(max(x, 0.02 * width), 0.98 * width)
            size = 0.075 * height * (0.55 + 0.9 * (y - pitch_top) / (pitch_bottom - pitch_top))
            box = _clip((x - size * 0.2, y - size, size * 0.4, size), panorama)
            moved = index not in previous or math.hypot(x - previous[index][0], y - previous[index][1]) * fps > 15
            previous[index] = (x, y)
            if moved and box[2] > 0 and box[3] > 0:
                boxes.append(box)
        scene.truth[frame] = boxes
        seen = [_jitter(b, rng, panorama) for b in boxes if rng.random() > 0.1]
        if seen:
            reported[frame] = seen
            followed[frame] = min(range(len(seen)), key=lambda i: abs(seen[i][0] - ball))
    _tracker_files(scene, reported, followed)
    return scene


def _sign(value: float) -> float:
    return 1.0 if value > 0 else -1.0


def _jitter(box: Box, rng: random.Random, panorama) -> Box:
    x, y, w, h = box
    return _clip((x + rng.randint(-3, 3), y + rng.randint(-3, 3), w + rng.randint(-2, 2), h + rng.randint(-2, 2)),
                 panorama)


def _one_subject(name, panorama, fps, seconds, path, size, seed) -> Scene:
    rng = random.Random(seed)
    frames = int(seconds * fps)
    scene = Scene(name, panorama, fps, frames)
    reported, followed = {}, {}
    for frame in range(1, frames + 1):
        centre = path(frame / fps)
        if centre is None:
            continue
        w, h = size
        box = _clip((centre[0] - w / 2, centre[1] - h / 2, w, h), panorama)
        scene.truth[frame] = [box]
        scene.subject[frame] = box
        if rng.random() > 0.08:
            reported[frame] = [_jitter(box, rng, panorama)]
            followed[frame] = 0
    _tracker_files(scene, reported, followed)
    return scene


def low_subject(seconds=40.0, panorama=(3200, 952), fps=25, seed=2) -> Scene:
    """A pedestrian of 1.5% of the panorama walking back and forth at 160 px/s along its lower part."""
    height = math.sqrt(0.015 * panorama[0] * panorama[1] * 2.4)
    size = (int(height / 2.4), int(height))

    def path(t):
        span = panorama[0] - 400
        travelled = (160 * t) % (2 * span)
        x = 200 + (travelled if travelled < span else 2 * span - travelled)
        return x, panorama[1] - 0.5 * height - 30 - 25 * math.sin(t * 0.3)

    return _one_subject("low subject", panorama, fps, seconds, path, size, seed)


def walker(seconds=20.0, panorama=(2400, 700), fps=25, seed=3) -> Scene:
    """A subject of 4% crossing at mid height and coming back."""
    height = math.sqrt(0.04 * panorama[0] * panorama[1] * 2.4)
    size = (int(height / 2.4), int(height))

    def path(t):
        x = 1200 + 1000 * math.sin(t * 2 * math.pi / 16)
        return x, 0.55 * panorama[1]

    return _one_subject("walker", panorama, fps, seconds, path, size, seed)


def pans_in(document: str):
    """The entries of a pan points file as written by the converter, as window_motion Pans."""
    from window_motion import Pan

    pans, entry = [], {}
    for line in document.splitlines()[4:] + ["   -"]:
        if line.strip() == "-":
            if entry:
                pans.append(Pan(int(entry["frame_start"]), float(entry["seconds"]), int(entry["location"]),
                                int(entry["location_y"]) if "location_y" in entry else None,
                                int(entry["width"]) if "width" in entry else None))
            entry = {}
        elif ":" in line:
            key, value = line.split(":", 1)
            entry[key.strip()] = value.strip()
    return pans


def turns_back(centres, pixels):
    """How often a window's centre turns back, counting a turn once it has gone pixels the other way (a
    pixel's wobble from rounding is no turn)."""
    count, direction, extreme = 0, 0, centres[0] if centres else 0
    for x in centres:
        if direction == 0:
            if abs(x - extreme) >= pixels:
                direction, extreme = (1 if x > extreme else -1), x
        elif (x - extreme) * direction > 0:
            extreme = x
        elif abs(x - extreme) >= pixels:
            count, direction, extreme = count + 1, -direction, x
    return count
