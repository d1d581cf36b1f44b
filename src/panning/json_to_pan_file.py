#!/usr/bin/env python3
"""Turns the motion tracker's output into the panning stage's two pan files.

usage: python src/panning/json_to_pan_file.py [options] TRACKER_FILE

The tracker file has one line per tracked frame, "K X Y" for a detection at column X, row Y, or "K - -"
for none. The detection on line K belongs to video frame K+1 counted from 0, which the panning stage
counts from 1 as frame K+2; both files written here use the panning stage's frame numbers.

Written into the output directory (default: the working directory, where the stage looks for them):
  initialROIDataOpenCV.yaml  every detection: frame, location (the detected x)
  panDataPointsOut.yaml      the pans: frame_start, seconds, location (target x of the window centre)
Each is written to a temporary file first and renamed into place, so a reader never sees half a file.

The pans are chosen the way a calm camera operator would move the camera:
  * the detected x is smoothed over a short time window, and isolated detections far from their
    neighbours are ignored (a flicker elsewhere in the picture is not the subject);
  * while the subject stays inside the central dead zone of the window nothing moves;
  * when it leaves the dead zone, a pan starts towards where the subject will be by the end of the pan
    (its smoothed position plus a limited lead in its direction of travel), lasting long enough that the
    window never moves faster than the maximum speed, and never shorter than the minimum duration;
  * no new pan starts until the last one has finished and settled.
The stage moves the window at its peak speed first and slows down evenly onto the target, so the
maximum speed limits that initial speed.

Exit status: 0 when both files were written; 1 when the tracker file is missing or unreadable, has a line
in neither form, or an output file cannot be written (a message naming the file and line goes to
standard error, and no pan file is changed); 2 for wrong options.
"""

import argparse
import bisect
import math
import os
import re
import statistics
import sys
import tempfile
from dataclasses import dataclass
from typing import List, Optional, Sequence

PROGRAM = "json_to_pan_file.py"
ROI_FILE_NAME = "initialROIDataOpenCV.yaml"
PAN_FILE_NAME = "panDataPointsOut.yaml"

# The tracker's line K describes video frame K+1 (from 0), the panning stage's frame K+2 (from 1).
TRACKER_TO_PANNING_FRAME = 2

# The panning stage's window: its width, and where its centre is when the stage starts.
STAGE_WINDOW_WIDTH = 800
STAGE_START_X = 800
STAGE_DEFAULT_FPS = 25

# The share of the dead zone half-width that the operator may lead the subject by.
MAX_LEAD_SHARE_OF_DEAD_ZONE = 1.0


@dataclass(frozen=True)
class Settings:
    window_width: int = STAGE_WINDOW_WIDTH
    dead_zone: float = 400.0  # width in pixels of the central zone the subject may roam freely
    max_speed: float = 600.0  # pixels per second, the fastest the window ever moves
    min_duration: float = 0.5  # seconds, the shortest pan
    settle: float = 0.4  # seconds the window rests after a pan before the next one may start
    smoothing: float = 0.4  # seconds, width of the centred window the detected x is averaged over
    outlier_window: float = 1.0  # seconds either side in which a detection's neighbours are sought
    outlier_distance: float = 160.0  # pixels from its neighbours' median that make a detection an outlier
    fps: float = STAGE_DEFAULT_FPS  # the panorama's frame rate
    start_x: int = STAGE_START_X  # the window centre before the first pan
    panorama_width: Optional[int] = None  # when known, pans stop short of the right edge too

    @property
    def timing_fps(self) -> int:
        # The stage counts pan durations in whole frames per second: 29.97 is timed as 29.
        return max(1, int(self.fps))


@dataclass(frozen=True)
class Detection:
    frame: int  # panning stage frame, counted from 1
    x: float


@dataclass(frozen=True)
class Sighting:
    """The subject as the operator sees it: smoothed position and velocity at one frame."""

    frame: int
    x: float
    velocity: float  # pixels per frame


@dataclass(frozen=True)
class Pan:
    frame_start: int
    seconds: float
    location: int


class TrackerFormatError(Exception):
    pass


def parse_tracker_lines(lines: Sequence[str], file_name: str) -> List[Detection]:
    """The detections of a tracker file, with panning stage frame numbers. Empty lines are skipped."""
    detections = []
    previous_frame = None
    for line_number, line in enumerate(lines, start=1):
        fields = line.split()
        if not fields:
            continue
        frame = _parse_line(fields, file_name, line_number, line)
        if previous_frame is not None and frame <= previous_frame:
            raise TrackerFormatError(
                f"{file_name}:{line_number}: frame number {frame} does not follow {previous_frame}; "
                "tracker frame numbers rise line by line"
            )
        previous_frame = frame
        if fields[1] != "-":
            detections.append(Detection(frame + TRACKER_TO_PANNING_FRAME, float(int(fields[1]))))
    return detections


def _is_number(field: str) -> bool:
    # ASCII digits only: str.isdigit() also accepts characters such as superscripts that int() rejects.
    return re.fullmatch(r"[0-9]+", field) is not None


def _parse_line(fields: List[str], file_name: str, line_number: int, line: str) -> int:
    detection = len(fields) == 3 and all(_is_number(f) for f in fields)
    no_detection = len(fields) == 3 and _is_number(fields[0]) and fields[1:] == ["-", "-"]
    if not (detection or no_detection):
        raise TrackerFormatError(
            f"{file_name}:{line_number}: expected 'FRAME X Y' or 'FRAME - -', got {line.rstrip()!r}"
        )
    return int(fields[0])


def read_tracker_file(file_name: str) -> List[Detection]:
    try:
        with open(file_name, encoding="utf-8", errors="replace") as tracker:
            lines = tracker.readlines()
    except OSError as error:
        raise TrackerFormatError(f"{file_name}: cannot read the tracker file: {error.strerror}") from error
    return parse_tracker_lines(lines, file_name)


def _frames(seconds: float, settings: Settings) -> int:
    return int(round(seconds * settings.timing_fps))


def _neighbourhood(detections: List[Detection], frames: List[int], index: int, reach: int) -> List[Detection]:
    centre = detections[index].frame
    low = bisect.bisect_left(frames, centre - reach)
    high = bisect.bisect_right(frames, centre + reach)
    return detections[low:high]


def reject_outliers(detections: List[Detection], settings: Settings) -> List[Detection]:
    """Drops detections far from the median of their neighbours; a detection needs at least two neighbours
    to be judged, so a lone sighting is kept."""
    frames = [d.frame for d in detections]
    reach = _frames(settings.outlier_window, settings)
    kept = []
    for index, detection in enumerate(detections):
        neighbours = [d.x for d in _neighbourhood(detections, frames, index, reach) if d is not detection]
        if len(neighbours) >= 2 and abs(detection.x - statistics.median(neighbours)) > settings.outlier_distance:
            continue
        kept.append(detection)
    return kept


def smooth(detections: List[Detection], settings: Settings) -> List[Sighting]:
    """The centred moving average of x, and the least-squares slope as velocity, at every detection."""
    frames = [d.frame for d in detections]
    reach = max(0, _frames(settings.smoothing / 2, settings))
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


def _clamp_target(x: float, settings: Settings) -> int:
    half = settings.window_width / 2
    if settings.panorama_width is not None:
        x = min(x, settings.panorama_width - half)
    return int(round(max(x, half)))


def _pan_frames(distance: float, settings: Settings) -> int:
    # The stage starts a pan at its peak speed, twice the average: that peak is what max_speed limits.
    seconds = max(settings.min_duration, 2 * distance / settings.max_speed)
    return max(1, math.ceil(seconds * settings.timing_fps))


def plan_pans(sightings: List[Sighting], settings: Settings) -> List[Pan]:
    centre = _clamp_target(settings.start_x, settings)
    free_from = 0  # first frame at which a new pan may start
    half_dead_zone = settings.dead_zone / 2
    max_lead = MAX_LEAD_SHARE_OF_DEAD_ZONE * half_dead_zone
    settle_frames = _frames(settings.settle, settings)
    pans = []
    for sighting in sightings:
        if sighting.frame < free_from or abs(sighting.x - centre) <= half_dead_zone:
            continue
        frames = _pan_frames(abs(sighting.x - centre), settings)
        lead = max(-max_lead, min(max_lead, sighting.velocity * frames))
        target = _clamp_target(sighting.x + lead, settings)
        if target == centre:
            continue  # the subject is beyond the panorama's edge: the window is as close as it can get
        frames = _pan_frames(abs(target - centre), settings)
        # Half a frame more than the whole frames wanted, so that the stage's truncation of
        # fps * seconds (read back as a 32-bit float) gives exactly that many frames.
        pans.append(Pan(sighting.frame, (frames + 0.5) / settings.timing_fps, target))
        centre = target
        # The stage reaches the target on the pan's last frame and stops on the next one.
        free_from = sighting.frame + frames + 1 + settle_frames
    return pans


def plan_from_detections(detections: List[Detection], settings: Settings) -> List[Pan]:
    return plan_pans(smooth(reject_outliers(detections, settings), settings), settings)


def _yaml_document(entries: List[dict]) -> str:
    """The block style that OpenCV's FileStorage writes and reads."""
    if not entries:
        return "%YAML:1.0\n---\npanPoints: []\n"
    lines = ["%YAML:1.0", "---", "panPoints:"]
    for entry in entries:
        lines.append("   -")
        for key, value in entry.items():
            text = f"{value:.16e}" if isinstance(value, float) else str(value)
            lines.append(f"      {key}: {text}")
    return "\n".join(lines) + "\n"


def roi_document(detections: List[Detection]) -> str:
    return _yaml_document([{"frame": d.frame, "location": int(d.x)} for d in detections])


def pan_document(pans: List[Pan]) -> str:
    return _yaml_document(
        [{"frame_start": p.frame_start, "seconds": float(p.seconds), "location": p.location} for p in pans]
    )


def write_files_atomically(contents: dict, directory: str) -> None:
    """Writes every file to a temporary name first and renames them only once all are complete."""
    staged = []
    # mkstemp creates private files; give the results the permissions an ordinary new file gets.
    umask = os.umask(0)
    os.umask(umask)
    try:
        for name, text in contents.items():
            handle, temporary = tempfile.mkstemp(prefix=f".{name}.", suffix=".tmp", dir=directory)
            staged.append((temporary, os.path.join(directory, name)))
            os.chmod(temporary, 0o666 & ~umask)
            with os.fdopen(handle, "w", encoding="utf-8") as output:
                output.write(text)
                output.flush()
                os.fsync(output.fileno())
        for temporary, final in staged:
            os.replace(temporary, final)
    finally:
        for temporary, _ in staged:
            if os.path.exists(temporary):
                os.unlink(temporary)


def _positive(text: str) -> float:
    value = float(text)
    if not value > 0:
        raise argparse.ArgumentTypeError(f"{text} is not a positive number")
    return value


def _non_negative(text: str) -> float:
    value = float(text)
    if not value >= 0:
        raise argparse.ArgumentTypeError(f"{text} is not zero or a positive number")
    return value


def _argument_parser() -> argparse.ArgumentParser:
    defaults = Settings()
    parser = argparse.ArgumentParser(
        description="Turn a tracker output file into the panning stage's pan files.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter,
    )
    parser.add_argument("tracker_file", help="tracker output: lines 'FRAME X Y' or 'FRAME - -'")
    parser.add_argument("--window-width", type=int, default=defaults.window_width, help="pan window width, px")
    parser.add_argument("--dead-zone", type=_non_negative, default=defaults.dead_zone,
                        help="width of the central zone the subject may move in without a pan, px")
    parser.add_argument("--max-speed", type=_positive, default=defaults.max_speed,
                        help="fastest window movement, px/s")
    parser.add_argument("--min-duration", type=_non_negative, default=defaults.min_duration,
                        help="shortest pan, s")
    parser.add_argument("--settle", type=_non_negative, default=defaults.settle,
                        help="rest after a pan before the next may start, s")
    parser.add_argument("--smoothing", type=_non_negative, default=defaults.smoothing,
                        help="time window the detected x is averaged over, s")
    parser.add_argument("--outlier-distance", type=_positive, default=defaults.outlier_distance,
                        help="distance from its neighbours that makes a detection an outlier, px")
    parser.add_argument("--fps", type=_positive, default=defaults.fps, help="the panorama's frame rate")
    parser.add_argument("--start-x", type=int, default=defaults.start_x,
                        help="window centre x before the first pan")
    parser.add_argument("--panorama-width", type=int, default=None,
                        help="panorama width, px; keeps pan targets off the right edge")
    parser.add_argument("--output-dir", default=".", help="where the two pan files are written")
    return parser


def main(argv: Sequence[str]) -> int:
    program = PROGRAM
    arguments = _argument_parser().parse_args(argv)
    if arguments.window_width <= 0:
        print(f"{program}: --window-width {arguments.window_width} is not a positive width", file=sys.stderr)
        return 2
    settings = Settings(
        window_width=arguments.window_width,
        dead_zone=arguments.dead_zone,
        max_speed=arguments.max_speed,
        min_duration=arguments.min_duration,
        settle=arguments.settle,
        smoothing=arguments.smoothing,
        outlier_distance=arguments.outlier_distance,
        fps=arguments.fps,
        start_x=arguments.start_x,
        panorama_width=arguments.panorama_width,
    )
    try:
        detections = read_tracker_file(arguments.tracker_file)
    except TrackerFormatError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 1
    pans = plan_from_detections(detections, settings)
    try:
        write_files_atomically(
            {ROI_FILE_NAME: roi_document(detections), PAN_FILE_NAME: pan_document(pans)}, arguments.output_dir
        )
    except OSError as error:
        print(f"{program}: cannot write the pan files into {arguments.output_dir!r}: {error.strerror}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
