#!/usr/bin/env python3
"""Turns the motion tracker's output into the panning stage's two pan files.

usage: python src/panning/json_to_pan_file.py [options] TRACKER_FILE

The last argument is always the tracker file, even when its name starts with "-"; options come before it
or, when the panning stage runs this program, from the environment (see below).

The tracker file has one line per tracked frame, "K X Y" for a detection at column X, row Y, or "K - -"
for none. The detection on line K belongs to video frame K+1 counted from 0, which the panning stage
counts from 1 as frame K+2; both files written here use the panning stage's frame numbers.

Written into the output directory (default: the working directory, where the stage looks for them):
  initialROIDataOpenCV.yaml  every detection: frame, location (the detected x)
  panDataPointsOut.yaml      the pans: frame_start, seconds, location (target x of the window centre)
Both carry the same "runId", so that a reader can tell two files of one run from a new file beside an old
one. Each is written completely before it is renamed into place, the pan points file last.

The pans are planned over the whole track, against an exact model of how the panning stage moves its
window (it jumps to its peak speed when a pan starts and slows down evenly onto the target), which is
window_motion.py: it must sit beside this program, wherever it is installed.
  * the detected x is cleared of isolated flickers and smoothed; gaps up to --bridge-gap are bridged;
  * while the subject stays inside the central dead zone of the window, nothing moves;
  * before the subject would leave it, a pan starts (up to --lookahead earlier), chosen among many
    start frames, durations and leads so that the subject's centre never comes closer than
    --edge-margin to the window's edges, the window then rests as long as possible, and its speed
    changes as little as possible: a fast subject gets fast pans, a calm one a still camera;
  * a subject in view from the start is framed on the first frame.

Environment:
  SCENECAST_FPS          the video's frame rate, set by the panning stage; --fps overrides it. Missing or
                         absurd (not a number from 1 to below 100): 25, said on standard error.
  SCENECAST_PAN_OPTIONS  further options, read before the command line's (which win), so that tuned
                         pans survive the stage running this program again.
  SCENECAST_PANORAMA_SIZE  WIDTHxHEIGHT of the panorama, set by the panning stage; the options
                         --panorama-width and --panorama-height override it.
  SCENECAST_PAN_RUN_ID   the run id to write into both files (the stage sets it and checks it).
  SCENECAST_QUIET        1 when the stage is quiet: then only errors are said on standard error.
  SCENECAST_OUTPUT_SIZE  WIDTHxHEIGHT of the stage's output (default 800x600); --output-size overrides it.
  SCENECAST_UPSCALE      1 when the window may be smaller than the output (down to 1/1.5); --upscale.

Framing (--frame): "subject" follows the tracked subject with its box inside the window with headroom;
"group" frames the action of many movers (the tracker's regions file: the tracker file's name with the
extension replaced by .regions.txt, or --regions FILE); "auto" (the default) takes group when several
separate regions keep moving, else subject, and says which on standard error. Standard error also says
how much of the moving regions' area the planned window keeps and its median width. The window never shows
what no camera covers (the stitcher's stitchedVideo.layout.json in the working directory, or --layout
FILE), unless the panorama is smaller than the window. See framing.py.

Exit status: 0 when both files were written; 1 when the tracker file is missing or unreadable, has a bad
line, or an output file cannot be written (one message naming the file and line goes to standard error,
and no pan file is changed); 2 for wrong options.
"""

import argparse
import bisect
import ctypes
import math
import os
import re
import shlex
import signal
import statistics
import sys
import tempfile
import uuid
from dataclasses import dataclass, replace
from typing import Dict, Iterable, Iterator, List, Optional, Sequence, Tuple

import framing
from window_motion import START_X, START_Y, DEFAULT_FPS, DEFAULT_OUTPUT_SIZE, Pan, Window, WindowModel, WindowPath

# The program that started this one, taken as early as may be: whether it has ended meanwhile shows later.
STARTED_BY = os.getppid()

PROGRAM = "json_to_pan_file.py"
ROI_FILE_NAME = "initialROIDataOpenCV.yaml"
PAN_FILE_NAME = "panDataPointsOut.yaml"
FPS_VARIABLE = "SCENECAST_FPS"
OPTIONS_VARIABLE = "SCENECAST_PAN_OPTIONS"
PANORAMA_VARIABLE = "SCENECAST_PANORAMA_SIZE"
RUN_ID_VARIABLE = "SCENECAST_PAN_RUN_ID"
QUIET_VARIABLE = "SCENECAST_QUIET"
OUTPUT_VARIABLE = "SCENECAST_OUTPUT_SIZE"
UPSCALE_VARIABLE = "SCENECAST_UPSCALE"

# prctl's request for a signal when the parent process ends.
PR_SET_PDEATHSIG = 1

# The tracker's line K describes video frame K+1 (from 0), the panning stage's frame K+2 (from 1).
TRACKER_TO_PANNING_FRAME = 2

# The panning stage's window (window_motion.py): its size, where its centre is when the stage starts, its
# default rate.
STAGE_WINDOW_WIDTH, STAGE_WINDOW_HEIGHT = DEFAULT_OUTPUT_SIZE
STAGE_START_X = START_X
STAGE_DEFAULT_FPS = DEFAULT_FPS
# The stage does not believe rates of 100 and more; below 1 its window could not count frames.
PLAUSIBLE_FPS = (1.0, 100.0)

# Numbers in a tracker file beyond this are not frame numbers or pixel positions.
LARGEST_TRACKER_NUMBER = 10**9
# The most frames a track may cover, counted from the video's first frame, which is where the window's
# plan starts: more than 9 hours at 30 fps. The plan costs memory and time by the frames the track covers (a
# few hundred bytes and about 40 microseconds a frame), so a longer one is refused before it is read whole.
LONGEST_TRACK_FRAMES = 1_000_000
# A tracker line holds three numbers; one this long is not a tracker line, and is not read further.
LONGEST_TRACKER_LINE = 4096
# The longest the time options may be, in seconds: longer windows plan nothing better and cost time by
# their length.
LONGEST_SMOOTHING = 10.0
LONGEST_BRIDGE_GAP = 600.0
LONGEST_LOOKAHEAD = 10.0

# Durations (seconds) a pan may take, and the leads (shares of the dead zone's half-width) it may give a
# moving subject, from which the planner chooses.
PAN_DURATIONS = (0.2, 0.3, 0.45, 0.6, 0.8, 1.0, 1.3, 1.6, 2.0, 2.5, 3.0, 4.0)
LEAD_SHARES = (0.0, 0.5, 1.0)
# A subject slower than this (px/s) is not led.
LEAD_MIN_SPEED = 20.0
# How long a rest after a pan is worth striving for, and how much rest a sudden speed change costs.
REST_WORTH = 4.0  # seconds
SPEED_JUMP_COST = 1.0 / 1000.0  # seconds of rest per px/s of speed change when a pan starts
# How many start frames within the lookahead a pan is tried at.
START_CHOICES = 8
# A subject whose first sighting comes this soon is framed by a jump on the first frame.
OPENING_JUMP = 1.0  # seconds


@dataclass(frozen=True)
class Settings:
    window_width: int = STAGE_WINDOW_WIDTH
    dead_zone: float = 400.0  # width in pixels of the central zone the subject may roam freely
    edge_margin: float = 100.0  # pixels the subject's centre keeps from the window's edges
    max_speed: Optional[float] = None  # pixels per second the window may start a pan with; none: any
    smoothing: float = 0.4  # seconds, width of the centred window the detected x is averaged over
    outlier_window: float = 1.0  # seconds either side in which a detection's neighbours are sought
    outlier_distance: float = 160.0  # pixels from its neighbours' median that make a detection an outlier
    bridge_gap: float = 1.5  # seconds without detections that are bridged by a straight line
    lookahead: float = 1.0  # seconds before it is needed that a pan may start
    fps: float = STAGE_DEFAULT_FPS  # the panorama's frame rate
    start_x: int = STAGE_START_X  # the window centre before the first pan
    panorama_width: Optional[int] = None  # when known, pans stop short of the right edge too
    panorama_height: Optional[int] = None  # when known, the window's height position is modelled
    framing: str = "auto"  # what the window frames: one of framing.FRAMINGS
    output_size: Tuple[int, int] = (STAGE_WINDOW_WIDTH, STAGE_WINDOW_HEIGHT)  # the stage's output
    upscale: bool = False  # the window may be smaller than the output
    regions_file: Optional[str] = None  # default: beside the tracker file
    layout_file: Optional[str] = None  # default: the stitcher's, in the working directory

    @property
    def timing_fps(self) -> int:
        # The stage counts pan durations in whole frames per second: 29.97 is timed as 29.
        return max(1, int(self.fps))

    def frames(self, seconds: float) -> int:
        return int(round(seconds * self.timing_fps))

    def window_model(self) -> WindowModel:
        return WindowModel(self.fps, (self.window_width, STAGE_WINDOW_HEIGHT),
                           (self.panorama_width, self.panorama_height))


@dataclass(frozen=True)
class Detection:
    frame: int  # panning stage frame, counted from 1
    x: float
    y: float = 0.0


@dataclass(frozen=True)
class Sighting:
    """The subject as the operator sees it: smoothed position and velocity at one frame."""

    frame: int
    x: float
    velocity: float  # pixels per frame


class TrackerFormatError(Exception):
    pass


class UsageError(Exception):
    pass


# ---------------------------------------------------------------------------------------------------
# Reading the tracker file


def parse_tracker_lines(lines: Iterable[str], file_name: str) -> List[Detection]:
    """The detections of a tracker file, with panning stage frame numbers. Empty lines are skipped. A track
    that covers more than LONGEST_TRACK_FRAMES is refused at the first line beyond them."""
    detections = []
    previous_frame = None
    for line_number, line in enumerate(lines, start=1):
        if len(line) > LONGEST_TRACKER_LINE:
            raise TrackerFormatError(f"{file_name}:{line_number}: a line of more than {LONGEST_TRACKER_LINE} "
                                     "characters is no tracker line")
        fields = line.split()
        if not fields:
            continue
        frame = _parse_line(fields, file_name, line_number, line)
        if previous_frame is not None and frame <= previous_frame:
            raise TrackerFormatError(
                f"{file_name}:{line_number}: frame number {frame} does not follow {previous_frame}; "
                "tracker frame numbers rise line by line"
            )
        if frame >= LONGEST_TRACK_FRAMES:
            raise TrackerFormatError(
                f"{file_name}:{line_number}: frame {frame} is beyond the {LONGEST_TRACK_FRAMES} frames a track may "
                "cover (over 9 hours at 30 fps); plan a shorter video"
            )
        previous_frame = frame
        if fields[1] != "-":
            detections.append(Detection(frame + TRACKER_TO_PANNING_FRAME, float(int(fields[1])), float(int(fields[2]))))
    return detections


def _is_number(field: str) -> bool:
    # ASCII digits only: str.isdigit() also accepts characters such as superscripts that int() rejects.
    return re.fullmatch(r"[0-9]+", field) is not None


def _parse_line(fields: List[str], file_name: str, line_number: int, line: str) -> int:
    detection = len(fields) == 3 and all(_is_number(f) for f in fields)
    no_detection = len(fields) == 3 and _is_number(fields[0]) and fields[1:] == ["-", "-"]
    if not (detection or no_detection):
        shown = line.rstrip()
        shown = shown if len(shown) <= 80 else shown[:80] + "..."
        raise TrackerFormatError(f"{file_name}:{line_number}: expected 'FRAME X Y' or 'FRAME - -', got {shown!r}")
    numbers = fields if detection else fields[:1]
    # Compared as text first: int() of thousands of digits is slow or refused.
    if any(len(f.lstrip("0")) > len(str(LARGEST_TRACKER_NUMBER)) or int(f) > LARGEST_TRACKER_NUMBER for f in numbers):
        raise TrackerFormatError(
            f"{file_name}:{line_number}: number out of range (at most {LARGEST_TRACKER_NUMBER}) in {line.strip()[:80]!r}"
        )
    return int(fields[0])


def _bounded_lines(tracker) -> Iterator[str]:
    """The file's lines, each read up to one character more than a tracker line may hold, so that a file
    without line ends is never read whole."""
    while True:
        line = tracker.readline(LONGEST_TRACKER_LINE + 1)
        if not line:
            return
        yield line.rstrip("\r\n")


def read_tracker_file(file_name: str) -> List[Detection]:
    try:
        with open(file_name, encoding="utf-8", errors="replace", newline=None) as tracker:
            return parse_tracker_lines(_bounded_lines(tracker), file_name)
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise TrackerFormatError(f"{file_name}: cannot read the tracker file: {reason}") from error


# ---------------------------------------------------------------------------------------------------
# Cleaning the track


def _neighbourhood(detections: List[Detection], frames: List[int], index: int, reach: int) -> List[Detection]:
    centre = detections[index].frame
    low = bisect.bisect_left(frames, centre - reach)
    high = bisect.bisect_right(frames, centre + reach)
    return detections[low:high]


def _robust_line_at(neighbours: List[Detection], frame: int) -> float:
    """Where a robust straight line through the neighbours puts the subject at frame: the median slope
    between pairs half the neighbourhood apart, and the median offset. A few wild points move neither, and
    a subject moving fast at the start or end of its track is judged by where it is heading."""
    half = len(neighbours) // 2
    slope = statistics.median(
        (neighbours[j + half].x - neighbours[j].x) / (neighbours[j + half].frame - neighbours[j].frame)
        for j in range(len(neighbours) - half)
    )
    offset = statistics.median(d.x - slope * d.frame for d in neighbours)
    return offset + slope * frame


def reject_outliers(detections: List[Detection], settings: Settings) -> List[Detection]:
    """Drops detections far from the line their neighbours follow; a detection needs at least two
    neighbours to be judged, so a lone sighting is kept."""
    frames = [d.frame for d in detections]
    reach = settings.frames(settings.outlier_window)
    kept = []
    for index, detection in enumerate(detections):
        neighbours = [d for d in _neighbourhood(detections, frames, index, reach) if d is not detection]
        if len(neighbours) >= 2:
            if abs(detection.x - _robust_line_at(neighbours, detection.frame)) > settings.outlier_distance:
                continue
        kept.append(detection)
    return kept


def smooth(detections: List[Detection], settings: Settings) -> List[Sighting]:
    """The centred moving average of x, and the least-squares slope as velocity, at every detection."""
    frames = [d.frame for d in detections]
    reach = max(0, settings.frames(settings.smoothing / 2))
    sightings = []
    for index, detection in enumerate(detections):
        window = _neighbourhood(detections, frames, index, reach)
        mean_frame = sum(d.frame for d in window) / len(window)
        mean_x = sum(d.x for d in window) / len(window)
        spread = sum((d.frame - mean_frame) ** 2 for d in window)
        slope = sum((d.frame - mean_frame) * (d.x - mean_x) for d in window) / spread if spread else 0.0
        # The average sits at the window's mean frame; carry it forward to this detection's frame.
        sightings.append(Sighting(detection.frame, mean_x + slope * (detection.frame - mean_frame), slope))
    return sightings


class Track:
    """The subject's smoothed x on every frame where it is known: the sightings and the short gaps
    between them, bridged by straight lines."""

    def __init__(self, sightings: List[Sighting], settings: Settings):
        self.x: Dict[int, float] = {}
        self.velocity: Dict[int, float] = {}
        bridge = settings.frames(settings.bridge_gap)
        for before, after in zip(sightings, sightings[1:]):
            gap = after.frame - before.frame
            if 1 < gap <= bridge + 1:
                for frame in range(before.frame + 1, after.frame):
                    share = (frame - before.frame) / gap
                    self.x[frame] = before.x + (after.x - before.x) * share
                    self.velocity[frame] = (after.x - before.x) / gap
        for sighting in sightings:
            self.x[sighting.frame] = sighting.x
            self.velocity[sighting.frame] = sighting.velocity
        self.frames = sorted(self.x)

    def first(self) -> Optional[int]:
        return self.frames[0] if self.frames else None

    def last(self) -> Optional[int]:
        return self.frames[-1] if self.frames else None

    def nearest(self, frame: int) -> int:
        """The known frame closest to frame, earlier ones first."""
        index = bisect.bisect_left(self.frames, frame)
        if index < len(self.frames) and self.frames[index] == frame:
            return frame
        candidates = self.frames[max(0, index - 1) : index + 1]
        return min(candidates, key=lambda known: (abs(known - frame), known))


# ---------------------------------------------------------------------------------------------------
# Planning


@dataclass(frozen=True)
class Candidate:
    frame: int
    frames: int
    target: int
    fits: bool  # the subject's centre keeps the edge margin all through the pan
    excess: float  # how far it comes closer than that, summed over the frames where it does
    score: float


class Band:
    """Per frame, the window centres that keep the subject within reach of the centre, as far as the
    panorama allows (at its edges, the edge itself); any centre on frames where the subject is unknown.
    Worked out from the track's own frames when asked, so it costs nothing for the frames between them."""

    def __init__(self, track: Track, model: WindowModel, width: int, reach: float):
        self.x = track.x
        self.reach = reach
        self.lowest, self.highest = model.centre_range_x(width)

    def outside(self, frame: int, centre: int) -> float:
        x = self.x.get(frame)
        if x is None:
            return 0.0
        low = min(max(x - self.reach, self.lowest), self.highest)
        high = min(max(x + self.reach, self.lowest), self.highest)
        return max(low - centre, centre - high, 0.0)


class Planner:
    def __init__(self, track: Track, settings: Settings):
        self.track = track
        self.settings = settings
        self.model = settings.window_model()
        self.width = settings.window_width
        # Pans move the centre in x; the stage sends every one of them to its default y.
        self.target_y = self.model.clamp_centre(START_X, START_Y, self.width)[1]
        half = settings.window_width / 2
        hard = max(0.0, half - settings.edge_margin)
        self.zone = min(settings.dead_zone / 2, hard)
        self.comfort = Band(track, self.model, self.width, self.zone)  # the dead zone: no pan needed
        self.clear = Band(track, self.model, self.width, hard)  # the edge margin: what every pan must keep
        self.durations = sorted({max(1, settings.frames(d)) for d in PAN_DURATIONS})
        self.lookahead = max(0, settings.frames(settings.lookahead))
        self.start_step = max(1, self.lookahead // START_CHOICES)
        self.rest_worth = settings.frames(REST_WORTH)
        self.path = WindowPath(self.model, Window(settings.start_x, START_Y, self.width))

    def _clamp_x(self, x: float) -> int:
        return self.model.clamp_centre(x, START_Y, self.width)[0]

    def _target(self, x: int) -> Window:
        return Window(x, self.target_y, self.width)

    def _first_uncomfortable(self, since: int) -> Optional[int]:
        frames = self.track.frames
        for frame in frames[bisect.bisect_left(frames, since) :]:
            if self.comfort.outside(frame, self.path.shown(frame).x) > 0:
                return frame
        return None

    def plan(self) -> List[Pan]:
        pans: List[Pan] = []
        first = self.track.first()
        if first is None:
            return pans
        earliest = 1  # the first frame on which a new pan may start
        settled = 1  # the first frame on which the window rests after its latest pan
        opening = self._opening_jump(first)
        if opening is not None:
            pans.append(opening)
            self.path.start(1, self._target(opening.location), 0)
            earliest = settled = 2
        while True:
            # While a pan runs, the subject only has to stay clear of the window's edges, which the pan
            # was chosen for; the dead zone counts again once the window rests.
            due = self._first_uncomfortable(settled)
            if due is None:
                return pans
            best = self._best_candidate(earliest, due)
            if best is None:
                earliest = settled = due + 1
                continue
            pans.append(Pan(best.frame, self.model.pan_seconds(best.frames), best.target))
            self.path.start(best.frame, self._target(best.target), best.frames)
            settled = best.frame + best.frames + 1
            earliest = best.frame + 1

    def _opening_jump(self, first: int) -> Optional[Pan]:
        """A subject seen right from the start is framed on the first frame, before anyone sees a pan."""
        if first > 1 + self.settings.frames(OPENING_JUMP):
            return None
        if self.comfort.outside(first, self.path.shown(first).x) == 0:
            return None
        target = self._clamp_x(self.track.x[first])
        return Pan(1, self.model.pan_seconds(0), target)

    def _best_candidate(self, earliest: int, due: int) -> Optional[Candidate]:
        best = None
        first_start = max(earliest, due - self.lookahead)
        starts = sorted(set(range(first_start, due + 1, self.start_step)) | {due})
        for frame in starts:
            for frames in self.durations:
                for target in self._targets(frame + frames):
                    candidate = self._evaluate(frame, frames, target, best)
                    if candidate is not None and (best is None or self._better(candidate, best)):
                        best = candidate
        return best

    @staticmethod
    def _better(a: Candidate, b: Candidate) -> bool:
        if a.fits != b.fits:
            return a.fits
        if not a.fits:
            return (a.excess, -a.score) < (b.excess, -b.score)
        return a.score > b.score

    def _targets(self, arrival: int) -> List[int]:
        known = self.track.nearest(arrival)
        x = self.track.x[known]
        speed = self.track.velocity[known] * self.settings.timing_fps
        shares = LEAD_SHARES if abs(speed) >= LEAD_MIN_SPEED else LEAD_SHARES[:1]
        direction = 1.0 if speed > 0 else -1.0
        return sorted({self._clamp_x(x + direction * share * self.zone) for share in shares})

    def _evaluate(self, frame: int, frames: int, target: int, best: Optional[Candidate]) -> Optional[Candidate]:
        """The candidate pan's merits, or None when it cannot be better than best or is not allowed."""
        fps = self.settings.timing_fps
        origin = self.path.internal(frame - 1)
        if target == origin.x and self.path.internal(frame) == origin:
            return None  # the window rests there already: nothing to gain
        peak = abs(target - origin.x) * 2 * fps / frames
        if self.settings.max_speed is not None and peak > self.settings.max_speed:
            return None
        windows = self.model.motion(origin, self._target(target), frames)
        start_speed = (windows[0].x - origin.x) * fps
        jump = abs(start_speed - self.path.velocity(frame - 1) * fps)
        excess = 0.0
        must_fit = best is not None and best.fits
        for offset, window in enumerate(windows):
            excess += self.clear.outside(frame + offset, self._clamp_x(window.x))
            if must_fit and excess > 0:
                return None
        rest = self._rest_after(frame + frames, target)
        covered = min(frames + rest, self.rest_worth)
        score = covered / fps - jump * SPEED_JUMP_COST
        return Candidate(frame, frames, target, excess == 0.0, excess, score)

    def _rest_after(self, arrival: int, target: int) -> int:
        """Frames the window may rest on target after arriving before the subject leaves the dead zone."""
        shown = self._clamp_x(target)
        limit = min(arrival + self.rest_worth, (self.track.last() or 0) + 2)
        for frame in range(arrival, limit):
            if self.comfort.outside(frame, shown) > 0:
                return frame - arrival
        return self.rest_worth


def plan_from_detections(detections: List[Detection], settings: Settings) -> List[Pan]:
    track = Track(smooth(reject_outliers(detections, settings), settings), settings)
    return Planner(track, settings).plan()


# ---------------------------------------------------------------------------------------------------
# Framing: x, y and width


# Frames planned in y and width at most, beyond those that occur: a tracker file numbers its lines one by
# one, so only a file with wild frame numbers reaches this.
SPARSE_FRAMES_ALLOWANCE = 15000


def plan_framed(detections: List[Detection], settings: Settings, tracker_file: str, warn) -> List[Pan]:
    """The pans for x, y and width, framing as settings.framing says; reports the framing on standard
    error. Raises framing.InputFormatError for a regions or layout file that cannot be used."""
    regions = _regions(settings, tracker_file)
    panorama = None
    if settings.panorama_width and settings.panorama_height:
        panorama = (settings.panorama_width, settings.panorama_height)
    covered = _covered_area(settings, panorama, warn)
    occurring = {d.frame for d in detections} | set(regions)
    frames = min(max(occurring, default=0), len(occurring) * 4 + SPARSE_FRAMES_ALLOWANCE)
    framing_settings = framing.FramingSettings(framing=settings.framing, fps=settings.timing_fps,
                                               output=settings.output_size, upscale=settings.upscale,
                                               panorama=panorama)

    def plan_x(width: int, half_subject: float) -> List[Pan]:
        # The dead zone and the edge margin are given for a window of --window-width; the margin also
        # keeps the whole subject inside.
        scale = width / settings.window_width
        margin = max(settings.edge_margin * scale, min(half_subject + 0.02 * width, 0.4 * width))
        x_settings = replace(settings, window_width=width, dead_zone=settings.dead_zone * scale, edge_margin=margin)
        return plan_from_detections(detections, x_settings)

    points = {d.frame: (d.x, d.y) for d in detections}
    plan, report = framing.plan_framing(framing_settings, regions, points, frames, covered, plan_x)
    if settings.framing == "auto":
        warn(f"framing auto: {plan.framing} ({plan.reason}); --frame subject or --frame group chooses")
    elif plan.framing != settings.framing:
        warn(f"framing {settings.framing}: {plan.reason}; framing the {plan.framing} instead")
    warn(report.line(plan.framing))
    return plan.pans


def _regions(settings: Settings, tracker_file: str) -> framing.Regions:
    if settings.regions_file is not None:
        return framing.read_regions_file(settings.regions_file)
    beside = framing.regions_file_for(tracker_file)
    return framing.read_regions_file(beside) if os.path.isfile(beside) else {}


def _covered_area(settings: Settings, panorama, warn) -> Optional[framing.CoveredArea]:
    name = settings.layout_file
    if name is None:
        if not os.path.isfile(framing.LAYOUT_FILE_NAME):
            return None
        name = framing.LAYOUT_FILE_NAME
    try:
        covered, why_not = framing.read_layout_file(name, panorama)
    except framing.InputFormatError as error:
        if settings.layout_file is not None:
            raise
        warn(f"{error}; framing without it")
        return None
    if covered is None:
        warn(f"{why_not}; framing without it")
    return covered


# ---------------------------------------------------------------------------------------------------
# Writing the pan files


def _yaml_document(entries: List[dict], run_id: str) -> str:
    """The block style that OpenCV's FileStorage writes and reads."""
    lines = ["%YAML:1.0", "---", f'runId: "{run_id}"']
    if not entries:
        lines.append("panPoints: []")
    else:
        lines.append("panPoints:")
    for entry in entries:
        lines.append("   -")
        for key, value in entry.items():
            text = f"{value:.16e}" if isinstance(value, float) else str(value)
            lines.append(f"      {key}: {text}")
    return "\n".join(lines) + "\n"


def roi_document(detections: List[Detection], run_id: str) -> str:
    return _yaml_document([{"frame": d.frame, "location": int(d.x)} for d in detections], run_id)


def _pan_entry(pan: Pan) -> dict:
    entry = {"frame_start": pan.frame_start, "seconds": float(pan.seconds), "location": pan.location}
    # The optional keys only where a pan has them, so a pan in x alone reads as it always did.
    if pan.location_y is not None:
        entry["location_y"] = pan.location_y
    if pan.width is not None:
        entry["width"] = pan.width
    return entry


def pan_document(pans: List[Pan], run_id: str) -> str:
    return _yaml_document([_pan_entry(p) for p in pans], run_id)


STAGED_PATTERN = re.compile(r"^\.(%s|%s)\.[^/]*\.tmp$" % (re.escape(ROI_FILE_NAME), re.escape(PAN_FILE_NAME)))


def _remove_stale_staging(directory: str) -> None:
    """Removes what an earlier run that was killed between creating and renaming a file left behind."""
    try:
        names = os.listdir(directory)
    except OSError:
        return
    for name in names:
        if STAGED_PATTERN.match(name):
            try:
                os.unlink(os.path.join(directory, name))
            except OSError:
                pass


def _write_staged(directory: str, name: str, text: str, mode: int) -> str:
    """Writes text to a new hidden file beside its final name and returns the hidden file's path."""
    handle, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=directory)
    try:
        os.fchmod(handle, mode)
        with os.fdopen(handle, "w", encoding="utf-8") as output:
            output.write(text)
            output.flush()
            os.fsync(output.fileno())
    except BaseException:
        os.unlink(temporary)
        raise
    return temporary


def write_files_atomically(contents: Dict[str, str], directory: str) -> None:
    """Writes every file under a hidden name first and renames them into place, in the given order, only
    once all are complete. Nothing hidden stays behind, also when this process is interrupted."""
    _remove_stale_staging(directory)
    umask = os.umask(0)
    os.umask(umask)
    staged = []
    try:
        for name, text in contents.items():
            staged.append((_write_staged(directory, name, text, 0o666 & ~umask), os.path.join(directory, name)))
        for temporary, final in staged:
            os.replace(temporary, final)
    finally:
        for temporary, _ in staged:
            if os.path.exists(temporary):
                os.unlink(temporary)


# ---------------------------------------------------------------------------------------------------
# Command line and environment


def _number(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"{text!r} is not a finite number")
    return value


def _positive(text: str) -> float:
    value = _number(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"{text} is not a positive number")
    return value


def _non_negative(text: str) -> float:
    value = _number(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"{text} is not zero or a positive number")
    return value


def _seconds_up_to(longest: float):
    def seconds(text: str) -> float:
        value = _non_negative(text)
        if value > longest:
            raise argparse.ArgumentTypeError(f"{text} is more than {longest:g} seconds")
        return value

    return seconds


def _frame_rate(text: str) -> float:
    value = _number(text)
    if not PLAUSIBLE_FPS[0] <= value < PLAUSIBLE_FPS[1]:
        raise argparse.ArgumentTypeError(f"{text} is not a frame rate from 1 to below 100")
    return value


def _whole_pixels(text: str, low: int, high: int) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"{text!r} is not a whole number of pixels") from None
    if not low <= value <= high:
        raise argparse.ArgumentTypeError(f"{text} is not from {low} to {high} pixels")
    return value


def _pixels(text: str) -> int:
    return _whole_pixels(text, 1, LARGEST_TRACKER_NUMBER)


def _position(text: str) -> int:
    return _whole_pixels(text, -LARGEST_TRACKER_NUMBER, LARGEST_TRACKER_NUMBER)


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise UsageError(message)


def _argument_parser() -> argparse.ArgumentParser:
    defaults = Settings()
    parser = _Parser(
        prog=PROGRAM,
        usage=f"{PROGRAM} [options] TRACKER_FILE",
        description="Turn a tracker output file into the panning stage's pan files. The last argument is "
        "always the tracker file.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter,
    )
    parser.add_argument("--window-width", type=_pixels, default=defaults.window_width, help="pan window width, px")
    parser.add_argument("--dead-zone", type=_non_negative, default=defaults.dead_zone,
                        help="width of the central zone the subject may move in without a pan, px")
    parser.add_argument("--edge-margin", type=_non_negative, default=defaults.edge_margin,
                        help="least distance of the subject's centre from the window's edges, px")
    parser.add_argument("--max-speed", type=_positive, default=None,
                        help="fastest speed a pan may start with, px/s (default: as fast as the subject needs)")
    parser.add_argument("--smoothing", type=_seconds_up_to(LONGEST_SMOOTHING), default=defaults.smoothing,
                        help=f"time window the detected x is averaged over, s (at most {LONGEST_SMOOTHING:g})")
    parser.add_argument("--outlier-distance", type=_positive, default=defaults.outlier_distance,
                        help="distance from its neighbours that makes a detection an outlier, px")
    parser.add_argument("--bridge-gap", type=_seconds_up_to(LONGEST_BRIDGE_GAP), default=defaults.bridge_gap,
                        help=f"longest gap in the detections that is bridged, s (at most {LONGEST_BRIDGE_GAP:g})")
    parser.add_argument("--lookahead", type=_seconds_up_to(LONGEST_LOOKAHEAD), default=defaults.lookahead,
                        help=f"how early before it is needed a pan may start, s (at most {LONGEST_LOOKAHEAD:g})")
    parser.add_argument("--fps", type=_frame_rate, default=None,
                        help=f"the panorama's frame rate (default: ${FPS_VARIABLE}, else {STAGE_DEFAULT_FPS})")
    parser.add_argument("--start-x", type=_position, default=defaults.start_x,
                        help="window centre x before the first pan")
    parser.add_argument("--panorama-width", type=_pixels, default=None,
                        help=f"panorama width, px (default: from ${PANORAMA_VARIABLE})")
    parser.add_argument("--panorama-height", type=_pixels, default=None,
                        help=f"panorama height, px (default: from ${PANORAMA_VARIABLE})")
    parser.add_argument("--output-dir", default=".", help="where the two pan files are written")
    parser.add_argument("--frame", choices=framing.FRAMINGS, default=defaults.framing,
                        help="what the window frames: one subject, a group of movers, or auto (group when "
                        "several regions keep moving)")
    parser.add_argument("--regions", default=None,
                        help="the tracker's regions file (default: the tracker file's name with .regions.txt)")
    parser.add_argument("--layout", default=None,
                        help=f"the stitcher's layout file (default: {framing.LAYOUT_FILE_NAME} when present)")
    parser.add_argument("--output-size", type=_size, default=None,
                        help=f"the stage's output size WxH (default: ${OUTPUT_VARIABLE}, else 800x600)")
    parser.add_argument("--upscale", action="store_true", default=None,
                        help=f"the window may be smaller than the output, down to 1/1.5 (default: ${UPSCALE_VARIABLE})")
    return parser


def _size(text: str) -> Tuple[int, int]:
    match = re.fullmatch(r"\s*([0-9]{1,9})x([0-9]{1,9})\s*", text)
    if match is None or 0 in (int(match.group(1)), int(match.group(2))):
        raise argparse.ArgumentTypeError(f"{text!r} is not WIDTHxHEIGHT in whole pixels")
    return int(match.group(1)), int(match.group(2))


def _environment_output(environment: Dict[str, str], warn) -> Tuple[int, int]:
    text = environment.get(OUTPUT_VARIABLE)
    if text is None:
        return STAGE_WINDOW_WIDTH, STAGE_WINDOW_HEIGHT
    try:
        return _size(text)
    except argparse.ArgumentTypeError as error:
        warn(f"${OUTPUT_VARIABLE}: {error}; planning for {STAGE_WINDOW_WIDTH}x{STAGE_WINDOW_HEIGHT}")
        return STAGE_WINDOW_WIDTH, STAGE_WINDOW_HEIGHT


def _environment_fps(environment: Dict[str, str], warn) -> float:
    text = environment.get(FPS_VARIABLE)
    if text is None:
        warn(f"no frame rate given (${FPS_VARIABLE} or --fps): planning at {STAGE_DEFAULT_FPS} fps")
        return STAGE_DEFAULT_FPS
    try:
        return _frame_rate(text.strip())
    except argparse.ArgumentTypeError as error:
        warn(f"${FPS_VARIABLE}: {error}: planning at {STAGE_DEFAULT_FPS} fps")
        return STAGE_DEFAULT_FPS


def _environment_panorama(environment: Dict[str, str], warn) -> Tuple[Optional[int], Optional[int]]:
    text = environment.get(PANORAMA_VARIABLE)
    if text is None:
        return None, None
    match = re.fullmatch(r"\s*([0-9]{1,9})x([0-9]{1,9})\s*", text)
    if match is None or 0 in (int(match.group(1)), int(match.group(2))):
        warn(f"${PANORAMA_VARIABLE}: {text!r} is not WIDTHxHEIGHT; planning without the panorama's size")
        return None, None
    return int(match.group(1)), int(match.group(2))


def _run_id(environment: Dict[str, str]) -> str:
    given = environment.get(RUN_ID_VARIABLE, "")
    if re.fullmatch(r"[A-Za-z0-9._-]{1,64}", given):
        return given
    return uuid.uuid4().hex


def settings_from(argv: Sequence[str], environment: Dict[str, str], warn) -> Tuple[Settings, str, str]:
    """The settings, the tracker file and the output directory from the command line and the environment."""
    if not argv:
        raise UsageError("the tracker file is missing")
    try:
        from_environment = shlex.split(environment.get(OPTIONS_VARIABLE, ""))
    except ValueError as error:
        raise UsageError(f"${OPTIONS_VARIABLE}: {error}") from None
    parser = _argument_parser()
    options = list(argv[:-1])
    # "--" may end the options, as in every program; the tracker file is the last argument either way.
    if options and options[-1] == "--":
        options.pop()
    try:
        arguments = parser.parse_args(from_environment + options)
    except UsageError as error:
        where = f" (with ${OPTIONS_VARIABLE}={environment[OPTIONS_VARIABLE]!r})" if from_environment else ""
        raise UsageError(f"{error}{where}") from None
    fps = arguments.fps if arguments.fps is not None else _environment_fps(environment, warn)
    width, height = _environment_panorama(environment, warn)
    settings = Settings(
        window_width=arguments.window_width,
        dead_zone=arguments.dead_zone,
        edge_margin=arguments.edge_margin,
        max_speed=arguments.max_speed,
        smoothing=arguments.smoothing,
        outlier_distance=arguments.outlier_distance,
        bridge_gap=arguments.bridge_gap,
        lookahead=arguments.lookahead,
        fps=fps,
        start_x=arguments.start_x,
        panorama_width=arguments.panorama_width or width,
        panorama_height=arguments.panorama_height or height,
        framing=arguments.frame,
        output_size=arguments.output_size or _environment_output(environment, warn),
        upscale=arguments.upscale if arguments.upscale is not None else environment.get(UPSCALE_VARIABLE, "0").strip() == "1",
        regions_file=arguments.regions,
        layout_file=arguments.layout,
    )
    return settings, argv[-1], arguments.output_dir


class Stopped(BaseException):
    """SIGINT or SIGTERM arrived: the program unwinds (no hidden file stays) and ends with 128 + its number.
    Not an Exception, so that nothing on the way mistakes it for an error of its own."""

    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


def _stop_on_signals() -> None:
    """SIGINT (Ctrl-C) and SIGTERM stop the program the same way; a second one ends it at once."""

    def stop(signum, _frame):
        for number in (signal.SIGINT, signal.SIGTERM):
            signal.signal(number, signal.SIG_DFL)
        raise Stopped(signum)

    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, stop)


def _end_with_parent() -> None:
    """Asks the kernel (Linux) for a SIGTERM once the program that started this one has ended, so that a
    stage that is killed outright leaves no converter running on its own."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except (OSError, AttributeError):
        return
    if os.getppid() != STARTED_BY:
        raise Stopped(signal.SIGTERM)


def _asks_for_help(argv: Sequence[str]) -> bool:
    """-h or --help anywhere before a "--" (after which the tracker file's name may be anything)."""
    for argument in argv:
        if argument == "--":
            return False
        if argument in ("-h", "--help"):
            return True
    return False


def _option_hint(argv: Sequence[str]) -> str:
    """For an option that is no option but names a file: what the command line makes of files."""
    for argument in argv[:-1]:
        if argument == "--":
            break
        if argument.startswith("-") and os.path.exists(argument):
            return f"; {argument!r} is a file, but only the last argument is read as the tracker file"
    return ""


def main(argv: Sequence[str], environment: Optional[Dict[str, str]] = None) -> int:
    environment = dict(os.environ) if environment is None else environment

    def warn(message: str) -> None:
        print(f"{PROGRAM}: {message}", file=sys.stderr)

    def note(message: str) -> None:
        """What the plan found and put up with: kept from a stage that is asked to be quiet."""
        if environment.get(QUIET_VARIABLE) != "1":
            warn(message)

    if _asks_for_help(argv):
        _argument_parser().print_help()
        return 0
    try:
        settings, tracker_file, output_dir = settings_from(argv, environment, note)
    except UsageError as error:
        warn(f"{error}{_option_hint(argv)} (see {PROGRAM} --help)")
        return 2
    try:
        detections = read_tracker_file(tracker_file)
    except TrackerFormatError as error:
        warn(str(error))
        return 1
    try:
        pans = plan_framed(detections, settings, tracker_file, note)
    except framing.InputFormatError as error:
        warn(str(error))
        return 1
    run_id = _run_id(environment)
    try:
        write_files_atomically(
            {ROI_FILE_NAME: roi_document(detections, run_id), PAN_FILE_NAME: pan_document(pans, run_id)}, output_dir
        )
    except OSError as error:
        warn(f"cannot write the pan files into {output_dir!r}: {error.strerror or error}")
        return 1
    return 0


def run_as_program() -> int:
    _stop_on_signals()
    try:
        _end_with_parent()
        return main(sys.argv[1:])
    except Stopped as stop:
        print(f"{PROGRAM}: stopped by {signal.Signals(stop.signum).name}", file=sys.stderr)
        return 128 + stop.signum


if __name__ == "__main__":
    sys.exit(run_as_program())
