"""The panning stage's window, step for step as the stage moves it, for planning pans against.

The stage's window is given by its centre (x, y) and its width; its height follows the output's aspect
(WindowModel.height_for). A pan from one window to a target lasts N = trunc(fps * seconds) frames (fps the
stage's whole-number rate, seconds as read back from the pan file's 32-bit float): on the pan's start frame
and the N - 1 frames after it the window moves along a decelerating profile (it starts at twice its mean
speed and slows down evenly), centre and width alike, and on the frame after those it rests exactly on the
target. A pan that starts while another runs starts from wherever the window is.

Everything is computed in the same double arithmetic as the stage, positions and widths truncated toward
zero, so a plan replayed here shows the stage's windows exactly; tests hold both to one table of cases.

    model = WindowModel(fps=25, output_size=(1280, 720), panorama_size=(3000, 1000))
    target = model.target_for(model.start_window(), x=1800, y=500, width=1500)   # clamped as the stage does
    windows = model.motion(model.start_window(), target, model.pan_frames(1.2))  # start frame .. resting frame
    left, top, width, height = model.crop_rect(windows[0])                      # what the crop shows

    path = WindowPath(model, model.start_window())
    path.start(frame=10, target=target, frames=30)
    path.internal(12), path.shown(12)                                           # any frame, any order
"""

import math
import struct
from dataclasses import dataclass
from typing import Dict, Iterable, List, Optional, Tuple

# The stage's output size when none is given, which is also its window's size at the start.
DEFAULT_OUTPUT_SIZE = (800, 600)
# Where the window's centre is when the stage starts; START_Y is also the target y of a pan that names none.
START_X = 800
START_Y = 390
DEFAULT_FPS = 25
# How far the window may shrink below the output size when upscaling is allowed: down to 1/1.5 of it.
UPSCALE_LIMIT = 1.5

# Straight down and straight up as the stage writes them, with ten decimals: cos() of these is not exactly
# 0, so a vertical motion from a positive x shows x one pixel smaller while it runs.
_DOWNWARDS = 1.5707963268
_UPWARDS = 4.7123889804


@dataclass(frozen=True)
class Window:
    """The window's centre and width in panorama pixels; its height is the model's height_for(width)."""

    x: int
    y: int
    width: int


@dataclass(frozen=True)
class Pan:
    """One entry of the pan points file. location_y and width are optional keys: without location_y the
    target y is START_Y, without width the window keeps the width it has when the pan starts."""

    frame_start: int
    seconds: float
    location: int
    location_y: Optional[int] = None
    width: Optional[int] = None


def float32(value: float) -> float:
    """The value the stage reads back from a pan file's "seconds", which it holds as a 32-bit float."""
    return struct.unpack("f", struct.pack("f", value))[0]


def _clamp(value: float, low: float, high: float) -> float:
    # The lower bound first, then the upper one: a panorama smaller than the window ends below the low one.
    return min(max(float(value), low), high)


class WindowModel:
    """The stage's window rules for one run: its timing, its sizes and its clamping.

    fps is the panorama's rate (the stage times pans at its whole part, at least 1); output_size the
    stage's output (WIDTH, HEIGHT); panorama_size (WIDTH, HEIGHT), where either may be None when unknown (no
    clamping on that side); upscale whether the window may be smaller than the output (down to 1/1.5 of it).
    """

    def __init__(self, fps: float = DEFAULT_FPS, output_size: Tuple[int, int] = DEFAULT_OUTPUT_SIZE,
                 panorama_size: Optional[Tuple[Optional[int], Optional[int]]] = None, upscale: bool = False):
        self.fps = max(1, int(fps))
        self.output_width, self.output_height = output_size
        self.panorama_width, self.panorama_height = panorama_size or (None, None)
        self.upscale = upscale
        self.min_width = math.ceil(self.output_width / UPSCALE_LIMIT) if upscale else self.output_width
        widest = math.inf
        if self.panorama_width is not None:
            widest = self.panorama_width
        if self.panorama_height is not None:
            widest = min(widest, int(self.panorama_height * self.output_width / self.output_height))
        self.max_width = widest

    # --- sizes and clamping

    def height_for(self, width: int) -> int:
        """The window's height at this width: the output's aspect, rounded half up."""
        return int(width * self.output_height / self.output_width + 0.5)

    def start_window(self, x: int = START_X, y: int = START_Y) -> Window:
        """The window before the first pan: the output's width, unless only upscaling fits the panorama."""
        width = self.output_width
        if self.upscale and self.max_width < width:
            width = int(max(self.max_width, self.min_width))
        return Window(x, y, width)

    def clamp_width(self, width: float) -> int:
        return int(_clamp(width, self.min_width, self.max_width))

    def centre_range_x(self, width: int) -> Tuple[float, float]:
        """The lowest and highest centre x a window of this width may have inside the panorama."""
        half = width * 0.5
        return half, (math.inf if self.panorama_width is None else self.panorama_width - half)

    def centre_range_y(self, width: int) -> Tuple[float, float]:
        half = self.height_for(width) * 0.5
        return half, (math.inf if self.panorama_height is None else self.panorama_height - half)

    def clamp_centre(self, x: float, y: float, width: int) -> Tuple[int, int]:
        """The stage's clamping of a centre for a window of this width (x first, each axis truncated)."""
        return int(_clamp(x, *self.centre_range_x(width))), int(_clamp(y, *self.centre_range_y(width)))

    def clamp_target(self, window: Window) -> Window:
        """A pan's target as the stage clamps it: the width into its range, then the centre with that width."""
        width = self.clamp_width(window.width)
        return Window(*self.clamp_centre(window.x, window.y, width), width)

    def target_for(self, current: Window, x: int, y: Optional[int] = None, width: Optional[int] = None) -> Window:
        """The clamped target of a pan entry that starts while the window is at current."""
        return self.clamp_target(Window(x, START_Y if y is None else y, current.width if width is None else width))

    def crop_rect(self, window: Window) -> Tuple[int, int, int, int]:
        """(left, top, width, height) of the panorama region the crop shows for this window."""
        height = self.height_for(window.width)
        x, y = self.clamp_centre(window.x, window.y, window.width)
        return int(x - window.width * 0.5), int(y - height * 0.5), window.width, height

    def shown(self, window: Window) -> Window:
        """The window the crop shows: its centre clamped into the panorama."""
        return Window(*self.clamp_centre(window.x, window.y, window.width), window.width)

    # --- timing

    def pan_frames(self, seconds: float) -> int:
        """The frames a pan of these seconds moves on, as the stage counts them."""
        return int(self.fps * float32(seconds))

    def pan_seconds(self, frames: int) -> float:
        # Half a frame more than the whole frames wanted, so that the stage's truncation of
        # fps * seconds (read back as a 32-bit float) gives exactly that many frames.
        return (frames + 0.5) / self.fps

    # --- motion

    def motion(self, start: Window, target: Window, frames: int) -> List[Window]:
        """The windows shown on the pan's start frame and each frame after it, up to the frame on which it
        rests on the target (frames + 1 windows). The target is used as given: clamp it first."""
        x0, y0, w0 = start.x, start.y, start.width
        dx, dy = target.x - x0, target.y - y0
        distance = math.sqrt(dx * dx + dy * dy)
        if dx == 0 and dy == 0:
            theta = 0.0
        elif dx == 0:
            theta = _DOWNWARDS if dy > 0 else _UPWARDS
        else:
            theta = math.atan2(dy, dx)
        cos_theta, sin_theta = math.cos(theta), math.sin(theta)
        duration = frames / self.fps
        windows = []
        for step in range(1, frames + 1):
            elapsed = step / self.fps
            covered = _covered(distance, elapsed, duration)
            share = _covered(1.0, elapsed, duration)
            windows.append(Window(int(cos_theta * covered + x0), int(sin_theta * covered + y0),
                                  int(w0 + (target.width - w0) * share)))
        windows.append(target)
        return windows


def _covered(distance: float, elapsed: float, duration: float) -> float:
    # The stage's deceleration branch with no acceleration share: at its peak speed at the start, at rest
    # on the target at the end.
    return 0.0 + (2 * distance / duration) * elapsed - (distance / (1.0 * duration * duration)) * elapsed * elapsed


class WindowPath:
    """The window on every frame under a plan: resting, or moving along its latest pan. Frames count from 1
    as the stage counts them; frame 0 is the window before the first frame."""

    def __init__(self, model: WindowModel, start: Window):
        self.model = model
        self.rest = start  # where it is before the latest pan
        self.pan_start: Optional[int] = None  # frame of the latest pan
        self.windows: List[Window] = []

    def internal(self, frame: int) -> Window:
        """The window's own state after the stage's update of this frame (its centre not clamped)."""
        if self.pan_start is None or frame < self.pan_start:
            return self.rest
        return self.windows[min(frame - self.pan_start, len(self.windows) - 1)]

    def shown(self, frame: int) -> Window:
        """The window the crop shows on this frame."""
        return self.model.shown(self.internal(frame))

    def velocity(self, frame: int) -> int:
        """How far the shown centre x moved from the frame before, px per frame."""
        return self.shown(frame).x - self.shown(frame - 1).x

    def start(self, frame: int, target: Window, frames: int) -> None:
        """Starts a pan on this frame towards target (already clamped), replacing any unfinished one."""
        origin = self.internal(frame - 1)
        self.windows = self.model.motion(origin, target, frames)
        self.rest = origin
        self.pan_start = frame

    def start_pan(self, pan: Pan) -> None:
        """Starts a pan file entry as the stage does: its target clamped, its seconds counted in frames."""
        origin = self.internal(pan.frame_start - 1)
        target = self.model.target_for(origin, pan.location, pan.location_y, pan.width)
        self.start(pan.frame_start, target, self.model.pan_frames(pan.seconds))


def replay(model: WindowModel, pans: Iterable[Pan], frames: int, start: Optional[Window] = None) -> List[Window]:
    """The window's own state after each of frames 1..frames when the stage runs these pans (in file order:
    of two entries with the same start frame the later one wins; entries outside the video never start)."""
    by_frame: Dict[int, Pan] = {}
    for pan in pans:
        by_frame[pan.frame_start] = pan
    path = WindowPath(model, model.start_window() if start is None else start)
    windows = []
    for frame in range(1, frames + 1):
        if frame in by_frame:
            path.start_pan(by_frame[frame])
        windows.append(path.internal(frame))
    return windows
