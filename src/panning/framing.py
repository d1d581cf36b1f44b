"""Framing: where the panning stage's window looks and how wide it is, for one subject or a group of movers.

The converter (json_to_pan_file.py) reads the tracker's files and hands them here. Two ways of framing:
  * subject: the followed subject's box inside the window with margins. Its x is planned by the converter's
    own x planner (dead zone, lookahead, edge margin); this module adds the tilt (the box kept inside the
    window's height with headroom) and a window wide enough for the box.
  * group: the action of many movers. Per moment, the tightest window that holds most of the moving
    regions' area (which weighs where the movement is densest); then the shortest motion that stays near
    that framing (a taut string through a corridor around it: no jitter, no see-saw, fewer zoom changes
    than pans), turned into pans against the exact model of the stage's window.
Either way the plan is played through the same model afterwards, and the report says what the stage will
show: the share of the moving regions' area inside the window and the median window width.

Frames are the panning stage's, counted from 1; positions are panorama pixels.
"""

import bisect
import json
import math
import os
import re
import statistics
from dataclasses import dataclass
from itertools import accumulate
from operator import sub
from typing import Callable, Dict, List, NamedTuple, Optional, Sequence, Tuple

from window_motion import START_X, START_Y, Pan, Window, WindowModel, WindowPath, replay

# The tracker's line K describes the panning stage's frame K+2 (as in its main file).
TRACKER_TO_PANNING_FRAME = 2
REGIONS_HEADER = "# scenecast tracking regions 1:"
LAYOUT_FILE_NAME = "stitchedVideo.layout.json"

FRAMINGS = ("auto", "subject", "group")

# Things that move in place: a region whose neighbourhood (3 x 3 cells of 1/CLUTTER_CELLS of the
# panorama's width) holds regions on more than this share of the time, and this long, is not a mover.
CLUTTER_CELLS = 64
CLUTTER_SHARE = 0.5
CLUTTER_SECONDS = 5.0
# Auto framing: a group when at least this many regions move at once on at least this share of the
# frames with movement, for at least this long.
GROUP_REGIONS = 3
GROUP_SHARE = 0.5
GROUP_SECONDS = 1.0
# ... and when the followed region holds less than this share of the moving area (the median over time).
GROUP_FOLLOWED_SHARE = 0.5

# A subject box assumed when the tracker gives only a point: a share of the window's height, half as wide,
# the point a third of the way down it (where the tracker puts it).
DEFAULT_SUBJECT_HEIGHT = 0.25
# Headroom: the share of the window's height kept free above and below the subject's box.
SUBJECT_HEADROOM = 0.12
# A tilt at rest starts when the planned height moves this share of the window's height away.
SUBJECT_TILT_TOLERANCE = 0.04
SUBJECT_TILT_SECONDS = 1.0
# How high a quantile of the subject's box sizes the window is made for.
SUBJECT_SIZE_QUANTILE = 0.9


# The share of the window's width kept from the edge of what the cameras cover, where possible.
COVERED_MARGIN = 0.01


class InputFormatError(Exception):
    """A regions or layout file that cannot be used; the message names the file and line."""


# ---------------------------------------------------------------------------------------------------
# The moving regions


class Box(NamedTuple):
    x: int  # top-left
    y: int
    w: int
    h: int
    followed: bool = False

    @property
    def area(self) -> int:
        return self.w * self.h

    def overlap(self, left: float, top: float, right: float, bottom: float) -> float:
        width = min(self.x + self.w, right) - max(self.x, left)
        height = min(self.y + self.h, bottom) - max(self.y, top)
        return width * height if width > 0 and height > 0 else 0.0


Regions = Dict[int, List[Box]]  # panning frame -> every moving region on it


def regions_file_for(tracker_file: str) -> str:
    """The side file the tracker writes beside its main file: the extension replaced by .regions.txt."""
    return os.path.splitext(tracker_file)[0] + ".regions.txt"


def parse_regions(lines: Sequence[str], file_name: str) -> Regions:
    regions: Regions = {}
    previous = None
    seen_header = False
    for line_number, line in enumerate(lines, start=1):
        text = line.strip()
        if not text:
            continue
        if not seen_header:
            if not text.startswith(REGIONS_HEADER):
                raise InputFormatError(f"{file_name}:{line_number}: expected the header {REGIONS_HEADER!r}")
            seen_header = True
            continue
        frame, boxes = _parse_regions_line(text, file_name, line_number)
        if previous is not None and frame <= previous:
            raise InputFormatError(f"{file_name}:{line_number}: frame number {frame} does not follow {previous}")
        previous = frame
        if boxes:
            regions[frame + TRACKER_TO_PANNING_FRAME] = boxes
    if not seen_header:
        raise InputFormatError(f"{file_name}: empty; expected the header {REGIONS_HEADER!r}")
    return regions


# Whole numbers of at most nine digits (below a billion, as in the tracker file), at least two of them.
REGIONS_LINE = re.compile(r"[0-9]{1,9}(?:[ \t]+[0-9]{1,9})+")


def _parse_regions_line(text: str, file_name: str, line_number: int) -> Tuple[int, List[Box]]:
    where = f"{file_name}:{line_number}"
    if REGIONS_LINE.fullmatch(text) is None:
        raise InputFormatError(f"{where}: expected 'FRAME COUNT' and COUNT times 'X Y W H FOLLOWED' in whole "
                               "numbers below 1000000000")
    numbers = list(map(int, text.split()))
    frame, count = numbers[0], numbers[1]
    if len(numbers) != 2 + 5 * count:
        raise InputFormatError(f"{where}: {count} regions announced, {(len(numbers) - 2) / 5:g} given")
    flags = numbers[6::5]
    if flags and max(flags) > 1:
        bad = next(k for k, flag in enumerate(flags) if flag > 1)
        raise InputFormatError(f"{where}: the followed flag of region {bad + 1} is {flags[bad]}, expected 0 or 1")
    fields = iter(numbers[2:])
    make = tuple.__new__  # the named tuple's own constructor, without its argument handling: many boxes
    return frame, [make(Box, (x, y, w, h, followed == 1)) for x, y, w, h, followed in
                   zip(fields, fields, fields, fields, fields) if w > 0 and h > 0]


def read_regions_file(file_name: str) -> Regions:
    try:
        with open(file_name, encoding="utf-8", errors="replace") as regions:
            lines = regions.read().splitlines()
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise InputFormatError(f"{file_name}: cannot read the regions file: {reason}") from error
    return parse_regions(lines, file_name)


# ---------------------------------------------------------------------------------------------------
# The covered area: what the cameras see of the panorama


class CoveredArea:
    """The panorama's pixels that some camera covers, per calibration from its first frame on, from the
    stitcher's layout file (camera outlines in the written panorama's pixels, so also after a border
    crop). Answers where a window of a given size may stand without showing uncovered pixels."""

    ROW_STEP = 4  # rows sampled; a window's rows are checked at this spacing and at its edges
    TOLERANCE = 2  # pixels an outline may fall short of the written panorama's edge and still cover it

    def __init__(self, size: Tuple[int, int], calibrations: List[Tuple[int, List[List[Tuple[float, float]]]]]):
        self.width, self.height = size
        self.starts = [first for first, _ in calibrations]
        self.rows = [self._row_spans(outlines) for _, outlines in calibrations]
        self._cache: Dict[Tuple[int, int, int], List[Tuple[float, float]]] = {}

    def _row_spans(self, outlines) -> List[List[Tuple[float, float]]]:
        spans = []
        for row in range(0, self.height + self.ROW_STEP, self.ROW_STEP):
            line = min(row, self.height - 1) + 0.5
            pieces = []
            for outline in outlines:
                crossings = sorted(_crossings(outline, line))
                pieces += [(crossings[k], crossings[k + 1]) for k in range(0, len(crossings) - 1, 2)]
            spans.append(_union(pieces, self.TOLERANCE, self.width))
        return spans

    def _calibration(self, frame: int) -> int:
        return max(0, bisect.bisect_right(self.starts, frame) - 1)

    def spans(self, frame: int, top: float, bottom: float) -> List[Tuple[float, float]]:
        """The column ranges covered on every row from top to bottom."""
        index = self._calibration(frame)
        first = max(0, int(top) // self.ROW_STEP)
        last = min(len(self.rows[index]) - 1, -(-int(math.ceil(bottom)) // self.ROW_STEP))
        key = (index, first, last)
        if key not in self._cache:
            covered = [(0.0, float(self.width))]
            for spans in self.rows[index][first : last + 1]:
                covered = _intersect(covered, spans)
            self._cache[key] = covered
        return self._cache[key]

    def is_everywhere(self) -> bool:
        whole = [(0.0, float(self.width))]
        return all(spans == whole for rows in self.rows for spans in rows)

    def centres(self, frame: int, y: float, w: int, h: int, margin: float = 0.0) -> List[Tuple[float, float]]:
        """Window centres x from which a w x h window centred at height y shows only covered pixels, with
        margin pixels to spare on every side."""
        spans = self.spans(frame, y - h * 0.5 - margin, y + h * 0.5 + margin)
        reach = w * 0.5 + margin
        return [(a + reach, b - reach) for a, b in spans if b - a >= 2 * reach]


def _crossings(outline: List[Tuple[float, float]], line: float) -> List[float]:
    crossings = []
    for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]):
        if (y0 <= line) != (y1 <= line):
            crossings.append(x0 + (line - y0) * (x1 - x0) / (y1 - y0))
    return crossings


def _union(pieces, tolerance: float, width: int) -> List[Tuple[float, float]]:
    merged: List[List[float]] = []
    for a, b in sorted(pieces):
        if merged and a <= merged[-1][1]:
            merged[-1][1] = max(merged[-1][1], b)
        else:
            merged.append([a, b])
    spans = []
    for a, b in merged:
        a = 0.0 if a <= tolerance else a + 1.0  # a partly covered pixel counts as uncovered
        b = float(width) if b >= width - tolerance else b - 1.0
        if b > a:
            spans.append((math.ceil(a), math.floor(b)))
    return spans


def _intersect(first, second) -> List[Tuple[float, float]]:
    result = []
    for a0, b0 in first:
        for a1, b1 in second:
            a, b = max(a0, a1), min(b0, b1)
            if b > a:
                result.append((a, b))
    return result


def read_layout_file(file_name: str, panorama: Optional[Tuple[int, int]]) -> Tuple[Optional[CoveredArea], str]:
    """The covered area from a layout file, or None and why it is not used."""
    try:
        with open(file_name, encoding="utf-8") as layout:
            document = json.load(layout)
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        raise InputFormatError(f"{file_name}: cannot read the layout file: {reason}") from error
    try:
        calibrations = []
        size = None
        for calibration in document["calibrations"]:
            this = (int(calibration["panorama"]["width"]), int(calibration["panorama"]["height"]))
            if size is not None and this != size:
                return None, f"{file_name}: its calibrations differ in the panorama's size"
            size = this
            outlines = [[(float(x), float(y)) for x, y in camera["outline"]] for camera in calibration["cameras"]]
            # The stitcher counts frame sets from 0; the panning stage counts frames from 1.
            calibrations.append((int(calibration["firstFrameSet"]) + 1, [o for o in outlines if len(o) >= 3]))
    except (KeyError, TypeError, ValueError) as error:
        raise InputFormatError(f"{file_name}: not a layout file of the stitcher ({error!r} is wrong or missing)")
    if size is None:
        return None, f"{file_name}: no calibration in it"
    if panorama is not None and tuple(panorama) != size:
        return None, f"{file_name}: describes a {size[0]}x{size[1]} panorama, the video is {panorama[0]}x{panorama[1]}"
    return CoveredArea(size, sorted(calibrations)), ""


# ---------------------------------------------------------------------------------------------------
# The window's states, as the stage's window model (window_motion.py) moves them


State = Tuple[int, int, int]  # a window's centre x, y and width, as the framing plans them


def _window(state: State) -> Window:
    return Window(*state)


def _state(window: Window) -> State:
    return window.x, window.y, window.width


# ---------------------------------------------------------------------------------------------------
# Shared tools: the corridor's shortest path, smoothing


def taut_string(low: List[float], high: List[float], start: float, end: float) -> List[float]:
    """The shortest path through the corridor low[i] <= v <= high[i], i = 0..n-1, from start to end: a
    piecewise-straight line that only bends where the corridor forces it, so it reverses as seldom as the
    corridor allows and never wobbles within it."""
    n = len(low)
    if n == 0:
        return []
    if n == 1:
        return [start]
    vertices = [(0, start)]
    apex, apex_v = 0, start
    upper, upper_v = 0, start
    lower, lower_v = 0, start
    index = 1
    while index < n:
        top = end if index == n - 1 else high[index]
        bottom = end if index == n - 1 else low[index]
        span = index - apex
        top_slope, bottom_slope = (top - apex_v) / span, (bottom - apex_v) / span
        upper_slope = (upper_v - apex_v) / (upper - apex) if upper != apex else math.inf
        lower_slope = (lower_v - apex_v) / (lower - apex) if lower != apex else -math.inf
        if top_slope <= upper_slope:
            if top_slope < lower_slope:
                apex, apex_v = lower, lower_v
                vertices.append((apex, apex_v))
                upper, upper_v, lower, lower_v = apex, apex_v, apex, apex_v
                index = apex + 1
                continue
            upper, upper_v, upper_slope = index, top, top_slope
        if bottom_slope >= lower_slope:
            if bottom_slope > upper_slope:
                apex, apex_v = upper, upper_v
                vertices.append((apex, apex_v))
                upper, upper_v, lower, lower_v = apex, apex_v, apex, apex_v
                index = apex + 1
                continue
            lower, lower_v = index, bottom
        index += 1
    vertices.append((n - 1, end))
    values = [0.0] * n
    for (i0, v0), (i1, v1) in zip(vertices, vertices[1:]):
        for i in range(i0, i1 + 1):
            values[i] = v0 + (v1 - v0) * (i - i0) / (i1 - i0) if i1 > i0 else v1
    return values


def running_median(values: List[float], reach: int) -> List[float]:
    return [statistics.median(values[max(0, i - reach) : i + reach + 1]) for i in range(len(values))]


def running_mean(values: List[float], reach: int) -> List[float]:
    sums = [0.0] + list(accumulate(values))
    n = len(values)
    return [(sums[min(n, i + reach + 1)] - sums[max(0, i - reach)]) / (min(n, i + reach + 1) - max(0, i - reach))
            for i in range(n)]


def interpolate(keys: List[int], values: List[float], frames: int) -> List[float]:
    """Per frame 1..frames (index 0 is frame 1), values between keyframes on straight lines."""
    result = []
    k = 0
    for frame in range(1, frames + 1):
        while k + 1 < len(keys) and keys[k + 1] <= frame:
            k += 1
        if frame <= keys[0]:
            result.append(values[0])
        elif k + 1 >= len(keys):
            result.append(values[-1])
        else:
            share = (frame - keys[k]) / (keys[k + 1] - keys[k])
            result.append(values[k] + (values[k + 1] - values[k]) * share)
    return result


# ---------------------------------------------------------------------------------------------------
# The framing's settings and the outcome


@dataclass(frozen=True)
class FramingSettings:
    framing: str = "auto"
    fps: int = 25
    output: Tuple[int, int] = (800, 600)
    upscale: bool = False
    panorama: Optional[Tuple[int, int]] = None
    # group framing
    keyframe_seconds: float = 0.2  # how often the group's framing is worked out and the window re-aimed
    gather_seconds: float = 0.5  # regions this long before and after a moment count for it
    width_cost: float = 1.2  # share of the moving area a window must gain to be widened by the panorama's width
    width_loss: float = 0.03  # worth a width may give up to keep the zoom still
    height_loss: float = 0.04  # share of the moving area a height may give up to keep the window still
    position_loss: float = 0.03  # share of the moving area a position may give up to keep the window still
    centre_slack: float = 0.12  # share of the window's size its centre may stray from the middle of equally good places
    width_mean_seconds: float = 1.0  # reach of the average of the widths' corridor: zoom calmer than pans


@dataclass
class Plan:
    framing: str
    pans: List[Pan]
    reason: str = ""  # why auto framing chose it


@dataclass(frozen=True)
class Report:
    kept: float  # mean share of the moving regions' area inside the window, over frames with regions
    kept_on_most: float  # the share at least kept on 95% of those frames
    median_width: float
    panorama_width: Optional[int]

    def line(self, framing: str) -> str:
        width = f"median window width {self.median_width:.0f} px"
        if self.panorama_width:
            width += f" ({self.median_width / self.panorama_width:.0%} of the panorama)"
        return (f"framing {framing}: the window keeps {self.kept:.0%} of the moving regions' area "
                f"(at least {self.kept_on_most:.0%} of it on 95% of the video); {width}")


def measure(pans: Sequence[Pan], model: WindowModel, regions: Regions, frames: int) -> Report:
    windows = replay(model, pans, frames)
    shares = []
    for frame, boxes in regions.items():
        if not 1 <= frame <= frames:
            continue
        left, top, w, h = model.crop_rect(windows[frame - 1])
        right, bottom = left + w, top + h
        total = kept = 0
        for x, y, bw, bh, _ in boxes:
            total += bw * bh
            across = min(x + bw, right) - max(x, left)
            down = min(y + bh, bottom) - max(y, top)
            if across > 0 and down > 0:
                kept += across * down
        shares.append(kept / total)
    widths = sorted(window.width for window in windows) or [model.start_window().width]
    shares.sort()
    kept = sum(shares) / len(shares) if shares else 1.0
    kept_on_most = shares[int(len(shares) * 0.05)] if shares else 1.0
    return Report(kept, kept_on_most, statistics.median(widths), model.panorama_width)


# ---------------------------------------------------------------------------------------------------
# Choosing the framing


def travelling(regions: Regions, panorama: Tuple[int, int], fps: int) -> Regions:
    """The regions less those of things that move in place (swaying leaves, rippling water, a flag): a
    region whose neighbourhood holds regions for a long share of the time is such a thing, where a mover
    passes through in a moment."""
    if not regions:
        return regions
    cell = max(16.0, panorama[0] / CLUTTER_CELLS)
    frames = max(regions) - min(regions) + 1
    longest = max(CLUTTER_SHARE * frames, CLUTTER_SECONDS * fps)
    counts: Dict[Tuple[int, int], int] = {}
    for boxes in regions.values():
        for cell_xy in {(int((b.x + b.w / 2) / cell), int((b.y + b.h / 2) / cell)) for b in boxes}:
            counts[cell_xy] = counts.get(cell_xy, 0) + 1

    crowded = {(cx, cy) for cx, cy in counts
               if sum(counts.get((cx + i, cy + j), 0) for i in (-1, 0, 1) for j in (-1, 0, 1)) > longest}
    kept: Regions = {}
    for frame, boxes in regions.items():
        movers = [box for box in boxes if box.followed or
                  (int((box.x + box.w / 2) / cell), int((box.y + box.h / 2) / cell)) not in crowded]
        if movers:
            kept[frame] = movers
    return kept


def separate_movers(boxes: List[Box]) -> int:
    """How many separate things the regions show: regions nearer each other than the taller one's height
    (the pieces of one walker, two players in a tackle) count once."""
    count = 0
    right = bottom = top = -math.inf
    for box in sorted(boxes):
        reach = box.h
        if box.x - right > reach or box.y - bottom > reach or top - (box.y + box.h) > reach:
            count += 1
            right, top, bottom = box.x + box.w, box.y, box.y + box.h
        else:
            right, top, bottom = max(right, box.x + box.w), min(top, box.y), max(bottom, box.y + box.h)
    return count


def choose_framing(regions: Regions, fps: int) -> Tuple[str, str]:
    """Group when several separate movers keep moving and the followed one is not the main of them (a
    walker with a passer-by is a subject; a team, whose followed player is one of many, a group); else
    subject. And why, in a few words."""
    if not regions:
        return "subject", "no regions file, or no region in it"
    step = max(1, fps // 5)  # a look five times a second is enough to judge
    looked = [boxes for frame, boxes in regions.items() if frame % step == 0] or list(regions.values())
    crowded = sum(1 for boxes in looked if len(boxes) >= GROUP_REGIONS and separate_movers(boxes) >= GROUP_REGIONS)
    share = crowded / len(looked)
    followed = statistics.median(sum(b.area for b in boxes if b.followed) / sum(b.area for b in boxes)
                                 for boxes in looked)
    why = (f"{GROUP_REGIONS} or more separate movers on {share:.0%} of the time there is movement, the "
           f"followed one {followed:.0%} of their area")
    if share >= GROUP_SHARE and share * len(regions) >= GROUP_SECONDS * fps and followed < GROUP_FOLLOWED_SHARE:
        return "group", why
    return "subject", why


# ---------------------------------------------------------------------------------------------------
# Group framing


class MassProfile:
    """The moving regions' area per column band and per row band, summed over blocks of frames, so that
    the area around any moment is a difference of two running sums."""

    COLUMNS = 128
    ROWS = 64

    def __init__(self, regions: Regions, panorama: Tuple[int, int], block: int, frames: int):
        self.block = block
        self.column_width = panorama[0] / self.COLUMNS
        self.row_height = panorama[1] / self.ROWS
        count = frames // block + 2
        columns = [[0.0] * self.COLUMNS for _ in range(count)]
        rows = [[0.0] * self.ROWS for _ in range(count)]
        # A small region's area counts in the bands of its centre (most regions are small against a band,
        # and the bands are finer than the precision a framing needs); a larger one's is spread evenly over
        # the bands it covers.
        across, down = 1.0 / self.column_width, 1.0 / self.row_height
        for frame, boxes in regions.items():
            index = (frame - 1) // block
            if not 0 <= index < count:
                continue
            column_masses, row_masses = columns[index], rows[index]
            for x, y, w, h, _ in boxes:
                area = w * h
                self._add(column_masses, x * across, (x + w) * across, area)
                self._add(row_masses, y * down, (y + h) * down, area)
        self.columns = self._running(columns)
        self.rows = self._running(rows)

    @staticmethod
    def _add(bands: List[float], start: float, end: float, mass: float) -> None:
        last = len(bands) - 1
        if end - start < 2:
            band = int((start + end) * 0.5)
            if 0 <= band <= last:
                bands[band] += mass
            return
        first, final = max(0, int(start)), min(last, int(end))
        share = mass / (final - first + 1) if final >= first else 0.0
        for band in range(first, final + 1):
            bands[band] += share

    @staticmethod
    def _running(blocks: List[List[float]]) -> List[List[float]]:
        sums = [[0.0] * len(blocks[0])]
        for block in blocks:
            sums.append([a + b for a, b in zip(sums[-1], block)])
        return sums

    def around(self, index: int, reach: int) -> Tuple[List[float], List[float]]:
        """Column and row masses of the blocks index-reach..index+reach."""
        low = max(0, index - reach)
        high = min(len(self.columns) - 1, index + reach + 1)
        return (list(map(sub, self.columns[high], self.columns[low])),
                list(map(sub, self.rows[high], self.rows[low])))


def held_by_runs(sums: List[float], size: int) -> List[float]:
    """The mass each run of size consecutive bands holds, by its first band; sums are the masses'
    running sums from 0."""
    size = max(1, min(size, len(sums) - 1))
    return list(map(sub, sums[size:], sums[: len(sums) - size]))


def good_runs(held: List[float], total: float, loss: float) -> Tuple[float, float, float]:
    """The share the best run holds, and the first and last run around it that hold at most the share loss
    of the mass less; a plateau of equally good runs counts as one."""
    best = max(held)
    first = held.index(best)
    last = len(held) - 1 - held[::-1].index(best)
    floor = best - loss * total
    while first > 0 and held[first - 1] >= floor:
        first -= 1
    while last < len(held) - 1 and held[last + 1] >= floor:
        last += 1
    return (best / total if total > 0 else 0.0), first, last


@dataclass
class Moment:
    """The movement around one keyframe: its masses' running sums per column and per row band."""

    columns: List[float]
    rows: List[float]

    @property
    def total(self) -> float:
        return self.columns[-1]


class GroupFramer:
    """Frames the action of many movers. Per keyframe, every window width is judged by the share of the
    moving area it can hold against its width; the widths, then the heights, then the positions that come
    close to the best make a corridor per keyframe, and the path is the shortest one through those
    corridors: the window moves only as far and as often as the movement needs."""

    def __init__(self, regions: Regions, model: WindowModel, settings: FramingSettings, frames: int,
                 covered: Optional[CoveredArea]):
        self.regions = regions
        self.model = model
        self.settings = settings
        self.frames = frames
        self.covered = covered
        self.step = max(1, int(round(settings.keyframe_seconds * settings.fps)))
        self.keys = list(range(1, frames + 1, self.step))
        self.panorama = _panorama(model, regions)
        self.widths = self._candidate_widths()
        self.profile = MassProfile(regions, self.panorama, self.step, frames)

    def _candidate_widths(self) -> List[int]:
        low, high = self.model.min_width, self._widest()
        count = 11
        return sorted({int(low * (high / low) ** (k / (count - 1))) for k in range(count)})

    def plan(self) -> List[Pan]:
        return PathFollower(self.model, self.settings, self._path(self._moments()), self.step).pans()

    def _moments(self) -> List[Optional[Moment]]:
        reach = max(0, int(round(self.settings.gather_seconds * self.settings.fps / self.step)))
        moments: List[Optional[Moment]] = []
        for index in range(len(self.keys)):
            columns, rows = self.profile.around(index, reach)
            total = sum(columns)
            moments.append(Moment([0.0] + list(accumulate(columns)), [0.0] + list(accumulate(rows)))
                           if total > 0 else None)
        return moments

    def _path(self, moments: List[Optional[Moment]]) -> List[State]:
        """The window's planned state per frame (index 0 is frame 1)."""
        widths = self._width_path(moments)
        heights = [self.model.height_for(w) for w in widths]
        ys = self._axis_path(moments, heights, "rows", self.profile.row_height, self.settings.height_loss,
                             [(h * 0.5, self.panorama[1] - h * 0.5) for h in heights])
        if self.covered is not None:
            ys = [self._covered_y(key, y, int(w), h) for key, y, w, h in zip(self.keys, ys, widths, heights)]
        bounds = [self._x_bounds(key, y, int(w), h) for key, y, w, h in zip(self.keys, ys, widths, heights)]
        xs = self._axis_path(moments, widths, "columns", self.profile.column_width, self.settings.position_loss,
                             bounds)
        return [(int(round(x)), int(round(y)), int(round(w))) for x, y, w in
                zip(interpolate(self.keys, xs, self.frames), interpolate(self.keys, ys, self.frames),
                    interpolate(self.keys, widths, self.frames))]

    def _width_path(self, moments: List[Optional[Moment]]) -> List[float]:
        """Per keyframe the widths whose worth (share held across and down, less the width's cost) comes
        close to the best; the path through them, smoothed first so that zooms are calmer than pans."""
        low, high = [], []
        floor, ceiling = self.model.min_width, self._widest()
        for moment in moments:
            if moment is None:
                low.append(floor)
                high.append(ceiling)
                continue
            worths = [self._worth(moment, width) for width in self.widths]
            best = max(worths)
            good = [w for w, worth in zip(self.widths, worths) if worth >= best - self.settings.width_loss]
            low.append(min(good))
            high.append(max(good))
        low, high = _held_at_the_ends(moments, low, high)
        reach = max(0, int(round(self.settings.width_mean_seconds * self.settings.fps / self.step)))
        low, high = running_mean(low, reach), running_mean(high, reach)
        middle = [(a + b) / 2 for a, b in zip(low, high)]
        return taut_string(low, high, middle[0], middle[-1])

    def _widest(self) -> int:
        panorama = self.panorama
        widest = min(self.model.max_width, panorama[0], int(panorama[1] * self.model.output_width / self.model.output_height))
        return max(self.model.min_width, int(widest))

    def _worth(self, moment: Moment, width: int) -> float:
        total = moment.total
        across = max(held_by_runs(moment.columns, int(round(width / self.profile.column_width)))) / total
        height = self.model.height_for(width)
        down = max(held_by_runs(moment.rows, int(round(height / self.profile.row_height)))) / total
        return across * down - self.settings.width_cost * width / self.panorama[0]

    def _axis_path(self, moments, extents: List[float], axis: str, band: float, loss: float,
                   bounds: List[Tuple[float, float]]) -> List[float]:
        """The window's centre along one axis per keyframe: the positions of a window of that keyframe's
        extent that hold nearly as much as the best, within the bounds, and the shortest path through them."""
        low, high = [], []
        for moment, extent, (floor, ceiling) in zip(moments, extents, bounds):
            ceiling = max(floor, ceiling)
            if moment is None:
                low.append(floor)
                high.append(ceiling)
                continue
            runs = int(round(extent / band))
            _, first, last = good_runs(held_by_runs(getattr(moment, axis), runs), moment.total, loss)
            # Where many positions hold the movement equally well (a group smaller than the window), the
            # ones near their middle: the movement framed in the window's middle, not at an edge.
            middle, reach = (first + last + runs) / 2 * band, (last - first) / 2 * band
            reach = min(reach, self.settings.centre_slack * extent)
            low.append(_clamped(middle - reach, floor, ceiling))
            high.append(_clamped(middle + reach, floor, ceiling))
        low, high = _held_at_the_ends(moments, low, high)
        middle = [(a + b) / 2 for a, b in zip(low, high)]
        return taut_string(low, high, middle[0], middle[-1])

    def _covered_y(self, frame: int, y: float, w: int, h: int) -> float:
        """The nearest height from which the window can show only covered pixels somewhere."""
        margin = COVERED_MARGIN * w
        low, high = h * 0.5 + margin, self.panorama[1] - h * 0.5 - margin
        for dy in sorted(range(-h, h + 1, max(1, h // 32)), key=abs):
            if low <= y + dy <= high and self.covered.centres(frame, y + dy, w, h, margin):
                return y + dy
        return y

    def _x_bounds(self, frame: int, y: float, w: int, h: int) -> Tuple[float, float]:
        bounds = (w * 0.5, self.panorama[0] - w * 0.5)
        if self.covered is None:
            return bounds
        # Room for the pans' small departures from the path and for its straight lines between keyframes.
        centres = self.covered.centres(frame, y, w, h, COVERED_MARGIN * w) or self.covered.centres(frame, y, w, h)
        if not centres:
            return bounds  # no place shows only covered pixels: the panorama's bounds alone
        middle = (bounds[0] + bounds[1]) / 2
        return min(centres, key=lambda c: 0 if c[0] <= middle <= c[1] else min(abs(middle - c[0]), abs(middle - c[1])))


def _held_at_the_ends(moments, low: List[float], high: List[float]) -> Tuple[List[float], List[float]]:
    """Before the first movement and after the last, the corridor of the first and the last: the window
    waits where the movement will start and stays where it ended (between movements the corridor is free
    and the path goes straight)."""
    known = [i for i, moment in enumerate(moments) if moment is not None]
    if not known:
        return low, high
    first, last = known[0], known[-1]
    low = [low[first]] * first + low[first : last + 1] + [low[last]] * (len(low) - last - 1)
    high = [high[first]] * first + high[first : last + 1] + [high[last]] * (len(high) - last - 1)
    return low, high


def _clamped(value: float, low: float, high: float) -> float:
    return min(max(value, low), high)


def _panorama(model: WindowModel, regions: Regions) -> Tuple[int, int]:
    """The panorama's size, or where unknown, as far as the regions reach."""
    if model.panorama_width and model.panorama_height:
        return model.panorama_width, model.panorama_height
    right = max((box.x + box.w for boxes in regions.values() for box in boxes), default=1)
    bottom = max((box.y + box.h for boxes in regions.values() for box in boxes), default=1)
    return model.panorama_width or right, model.panorama_height or bottom


class PathFollower:
    """Turns a planned path of window states into pans the stage executes: every keyframe, the pan (or
    none) whose motion through the model stays closest to the path over the next keyframe interval."""

    DURATION_STEPS = (1, 2, 3, 5, 8)  # pan durations tried, in keyframe intervals
    CONTINUE_SLACK = 0.01  # share of the width the window may stray more by not re-aiming

    def __init__(self, model: WindowModel, settings: FramingSettings, path: List[State], step: int):
        self.model = model
        self.path = path
        self.step = step
        self.durations = sorted({step * k for k in self.DURATION_STEPS})

    def pans(self) -> List[Pan]:
        frames = len(self.path)
        if frames == 0:
            return []
        window = WindowPath(self.model, self.model.start_window())
        first = self.model.clamp_target(_window(self.path[0]))
        # The window starts on the path: a pan of no frames on the first frame.
        pans = [Pan(1, self.model.pan_seconds(0), first.x, first.y, first.width)]
        window.start(1, first, 0)
        frame = 2
        while frame <= frames:
            horizon = min(self.step, frames - frame + 1)
            wanted = self.path[frame - 1 : frame - 1 + horizon]
            origin = _state(window.internal(frame - 1))
            stay = self._error([_state(window.internal(f)) for f in range(frame, frame + horizon)], wanted)
            best = None
            for frames_long in self.durations:
                target = self._aim(origin, wanted, frames_long)
                error = self._error(self._profile(origin, target, frames_long, horizon), wanted)
                if best is None or error < best[0]:
                    best = (error, target, frames_long)
            slack = self.CONTINUE_SLACK * origin[2] * horizon
            if best is not None and best[0] + slack < stay:
                _, target, frames_long = best
                pans.append(Pan(frame, self.model.pan_seconds(frames_long), *target))
                window.start(frame, _window(target), frames_long)
            frame += horizon
        return pans

    def _aim(self, origin: State, wanted: List[State], frames_long: int) -> State:
        """The target that puts the window on the path at the end of the interval: the motion covers the
        share 2u - u*u of its distance after u of its frames."""
        reached = min(len(wanted), frames_long)
        u = reached / frames_long
        share = 2 * u - u * u
        goal = wanted[reached - 1]
        target = [int(o + (g - o) / share) for o, g in zip(origin, goal)]
        return _state(self.model.clamp_target(_window(tuple(target))))

    @staticmethod
    def _profile(origin: State, target: State, frames_long: int, count: int) -> List[Tuple[float, float, float]]:
        """The states a pan will take over its first count frames, to rank pans by: the stage's profile
        without its truncation to whole pixels (the chosen pan is then played through the model itself)."""
        states = []
        for step in range(1, count + 1):
            u = min(1.0, step / frames_long)
            share = 2 * u - u * u
            states.append(tuple(o + (t - o) * share for o, t in zip(origin, target)))
        return states

    @staticmethod
    def _error(states, wanted: List[State]) -> float:
        # Targets and the path lie inside the panorama, and so does every state between them: no clamping.
        total = 0.0
        for (x, y, w), (px, py, pw) in zip(states, wanted):
            total += abs(x - px) + abs(y - py) + abs(w - pw) * 0.5
        return total


# ---------------------------------------------------------------------------------------------------
# Subject framing

# The converter's x planner for a window of a given width, keeping a subject of a given half width
# inside: the pans (frame_start, seconds, location) it plans.
PlanX = Callable[[int, float], Sequence[Pan]]


def subject_boxes(regions: Regions, points: Dict[int, Tuple[float, float]], model: WindowModel) -> Dict[int, Box]:
    """The followed subject's box per frame: the regions file's followed box, else a box of the subject's
    usual size around the tracker's point (a third of the way down it)."""
    followed = {frame: box for frame, boxes in regions.items() for box in boxes if box.followed}
    if followed:
        height = statistics.median(box.h for box in followed.values())
        width = statistics.median(box.w for box in followed.values())
    else:
        height = DEFAULT_SUBJECT_HEIGHT * model.height_for(model.min_width)
        width = height / 2
    boxes = {}
    for frame, (x, y) in points.items():
        boxes[frame] = followed.get(frame) or Box(int(x - width / 2), int(y - height / 3), int(width), int(height))
    for frame, box in followed.items():
        boxes.setdefault(frame, box)
    return boxes


class SubjectFramer:
    """Frames one subject: a window wide enough for its box with headroom, x from the x planner, and a
    tilt that keeps the box inside the window's height with headroom, moving only when it must."""

    def __init__(self, boxes: Dict[int, Box], model: WindowModel, settings: FramingSettings, frames: int,
                 covered: Optional[CoveredArea], plan_x: PlanX):
        self.boxes = boxes
        self.model = model
        self.settings = settings
        self.frames = frames
        self.covered = covered
        self.plan_x = plan_x
        self.width = self._width()
        self.height = model.height_for(self.width)

    def _width(self) -> int:
        if not self.boxes:
            return self.model.clamp_width(self.model.min_width)
        heights = sorted(box.h for box in self.boxes.values())
        tall = heights[int((len(heights) - 1) * SUBJECT_SIZE_QUANTILE)]
        needed = tall / (1 - 2 * SUBJECT_HEADROOM) * self.model.output_width / self.model.output_height
        return self.model.clamp_width(max(self.model.min_width, math.ceil(needed / 2) * 2))

    def half_box_width(self) -> float:
        widths = sorted(box.w for box in self.boxes.values()) or [0]
        return widths[int((len(widths) - 1) * SUBJECT_SIZE_QUANTILE)] / 2

    def plan(self) -> List[Pan]:
        heights = self._heights()
        x_pans = sorted(self.plan_x(self.width, self.half_box_width()), key=lambda pan: pan.frame_start)
        pans = []
        for pan in x_pans:
            arrival = min(self.frames, pan.frame_start + self.model.pan_frames(pan.seconds))
            pans.append(self._aimed(pan.frame_start, pan.seconds, pan.location, heights[max(0, arrival - 1)]))
        pans = self._tilts_at_rest(pans, heights)
        return pans

    def _aimed(self, frame: int, seconds: float, x: float, y: float) -> Pan:
        x, y, w = _state(self.model.clamp_target(Window(int(x), int(y), self.width)))
        if self.covered is not None:
            x, y = _inside(self.covered, frame, x, y, w, self.model.height_for(w))
        return Pan(frame, seconds, x, y, w)

    def _heights(self) -> List[float]:
        """The window centre's planned y per frame (index 0 is frame 1)."""
        if self.frames <= 0:
            return []
        step = max(1, int(round(self.settings.keyframe_seconds * self.settings.fps)))
        keys = list(range(1, self.frames + 1, step))
        reach = max(1, int(round(self.settings.gather_seconds * self.settings.fps)))
        frames = sorted(self.boxes)
        tops, bottoms = self._smoothed_edges(frames)
        h = self.height
        panorama_h = self.model.panorama_height
        floor = h * 0.5
        ceiling = panorama_h - h * 0.5 if panorama_h else math.inf
        margin = SUBJECT_HEADROOM * h
        low, high = [], []
        for key in keys:
            near = bisect.bisect_left(frames, key)
            candidates = [i for i in (near - 1, near) if 0 <= i < len(frames) and abs(frames[i] - key) <= reach]
            if not candidates:
                low.append(floor)
                high.append(ceiling if ceiling < math.inf else floor + 10 * h)
                continue
            i = min(candidates, key=lambda c: abs(frames[c] - key))
            top, bottom = tops[i], bottoms[i]
            lo, hi = bottom + margin - h * 0.5, top - margin + h * 0.5
            if lo > hi:
                lo = hi = (top + bottom) / 2
            low.append(_clamped(lo, floor, max(floor, ceiling)))
            high.append(_clamped(hi, floor, max(floor, ceiling)))
        start = self.model.clamp_centre(0, START_Y, self.width)[1]
        # Free at its end: the window ends as near to where it started as the last corridor allows, so that a
        # subject framed well from the start never makes it drift.
        first = _clamped(start, low[0], high[0])
        values = taut_string(low, high, first, _clamped(first, low[-1], high[-1]))
        return interpolate(keys, values, self.frames)

    def _smoothed_edges(self, frames: List[int]) -> Tuple[List[float], List[float]]:
        reach = max(0, int(round(self.settings.gather_seconds * self.settings.fps / 2)))
        tops = running_median([float(self.boxes[f].y) for f in frames], reach)
        bottoms = running_median([float(self.boxes[f].y + self.boxes[f].h) for f in frames], reach)
        return running_mean(tops, reach), running_mean(bottoms, reach)

    def _tilts_at_rest(self, pans: List[Pan], heights: List[float]) -> List[Pan]:
        """Adds the tilts the subject needs while the x planner keeps the window still: and, on the first
        frame, the window's width and height when they are not the stage's start."""
        tolerance = SUBJECT_TILT_TOLERANCE * self.height
        tilt_frames = max(1, int(round(SUBJECT_TILT_SECONDS * self.settings.fps)))
        starts = {pan.frame_start: pan for pan in pans}
        result = []
        resting = _state(self.model.clamp_target(self.model.start_window()))
        if 1 not in starts and self.frames >= 1:
            opening = self._aimed(1, self.model.pan_seconds(0), START_X, heights[0])
            if (opening.location_y, opening.width) != resting[1:]:
                result.append(opening)
                resting = (opening.location, opening.location_y, opening.width)
        frame = 1
        for pan in pans + [None]:
            until = pan.frame_start if pan is not None else self.frames + 1
            while frame < until:
                wanted = heights[min(self.frames, frame + tilt_frames) - 1]
                if abs(wanted - resting[1]) > tolerance:
                    tilt = self._aimed(frame, self.model.pan_seconds(tilt_frames), resting[0], wanted)
                    result.append(tilt)
                    resting = (tilt.location, tilt.location_y, tilt.width)
                    frame += tilt_frames + 1
                else:
                    frame += 1
            if pan is None:
                break
            result.append(pan)
            resting = (pan.location, pan.location_y, pan.width)
            frame = pan.frame_start + self.model.pan_frames(pan.seconds) + 1
        return result


def _inside(covered: CoveredArea, frame: int, x: int, y: int, w: int, h: int) -> Tuple[int, int]:
    """The nearest centre, moving x first, then y, from which the window shows only covered pixels."""
    for dy in sorted(range(-h // 2, h // 2 + 1, max(1, h // 16)), key=abs):
        centres = covered.centres(frame, y + dy, w, h)
        if centres:
            lo, hi = min(centres, key=lambda c: 0 if c[0] <= x <= c[1] else min(abs(x - c[0]), abs(x - c[1])))
            return int(_clamped(x, math.ceil(lo), math.floor(hi))), y + dy
    return x, y


# ---------------------------------------------------------------------------------------------------
# The entry point


def plan_framing(settings: FramingSettings, regions: Regions, points: Dict[int, Tuple[float, float]],
                 frames: int, covered: Optional[CoveredArea], plan_x: PlanX) -> Tuple[Plan, Report]:
    """The pans for the chosen framing and what the stage will show with them."""
    model = WindowModel(settings.fps, settings.output, settings.panorama, settings.upscale)
    if covered is not None and settings.panorama is not None and covered.is_everywhere():
        covered = None
    regions = travelling(regions, _panorama(model, regions), settings.fps)
    framing, reason = settings.framing, ""
    if framing == "auto":
        framing, reason = choose_framing(regions, settings.fps)
    if framing == "group" and not regions:
        framing, reason = "subject", "a group needs the tracker's regions file, and there are no regions"
    if framing == "group":
        pans = GroupFramer(regions, model, settings, frames, covered).plan()
    else:
        boxes = subject_boxes(regions, points, model)
        pans = SubjectFramer(boxes, model, settings, frames, covered, plan_x).plan()
    measured = regions or {frame: [box] for frame, box in subject_boxes({}, points, model).items()}
    return Plan(framing, pans, reason), measure(pans, model, measured, frames)
