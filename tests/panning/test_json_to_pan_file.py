"""The tracker-to-pan-file converter: parsing, frame mapping, the pan policy and its bad-input handling."""

import contextlib
import io
import os
import struct
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import json_to_pan_file as converter  # noqa: E402

PANORAMA_WIDTH = 1920
WINDOW_HALF = 400


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def window_centres(pans, frames, fps=25, start_x=800, panorama_width=PANORAMA_WIDTH):
    """The crop centre x the panning stage shows on frames 1..frames for these pans: it clamps each
    target, counts int(fps * seconds) frames per pan, slows down evenly, and clamps the crop."""
    by_frame = {p.frame_start: p for p in pans}
    x, moving, start, target, length, step = start_x, False, 0, 0, 0, 0
    centres = {}
    for frame in range(1, frames + 1):
        if frame in by_frame:
            pan = by_frame[frame]
            start, target = x, min(max(pan.location, WINDOW_HALF), panorama_width - WINDOW_HALF)
            length, step, moving = int(fps * float32(pan.seconds)), 0, True
        if moving:
            step += 1
            if step > length:
                x, moving = target, False
            else:
                u = step / length
                x = int(start + (target - start) * (2 * u - u * u))
        centres[frame] = min(max(x, WINDOW_HALF), panorama_width - WINDOW_HALF)
    return centres


def walk_tracker_lines(first_x, last_x, frames, spikes=(), misses=()):
    """Tracker lines of a subject walking at constant speed; line k shows video frame k + 1."""
    lines = []
    for k in range(2, frames - 1):
        x = int(first_x + (last_x - first_x) * (k + 1) / (frames - 1))
        if k in misses:
            lines.append(f"{k} - -\n")
        elif k in spikes:
            lines.append(f"{k} {spikes[k]} 100\n")
        else:
            lines.append(f"{k} {x} 300\n")
    return lines


def subject_x(first_x, last_x, frames, panning_frame):
    return first_x + (last_x - first_x) * (panning_frame - 1) / (frames - 1)


class ParsingTest(unittest.TestCase):
    def test_detections_map_tracker_line_k_to_panning_frame_k_plus_2(self):
        lines = ["2 100 50\n", "3 - -\n", "\n", "4   120 60\r\n", "10 130 70"]
        detections = converter.parse_tracker_lines(lines, "t.txt")
        self.assertEqual([(d.frame, d.x) for d in detections], [(4, 100), (6, 120), (12, 130)])

    def test_lines_in_neither_form_name_file_and_line(self):
        cases = [
            ("12 x 5", 2),
            ("12 3", 2),
            ("12 - 5", 2),
            ("12 5 -", 2),
            ("-3 4 5", 2),
            ("5 \u00b2 3", 2),
            ("7 1 2 3", 2),
            ("1 - -", 2),  # frame numbers must rise
        ]
        for text, line_number in cases:
            with self.subTest(line=text):
                with self.assertRaises(converter.TrackerFormatError) as raised:
                    converter.parse_tracker_lines(["2 10 10\n", text + "\n"], "track.txt")
                self.assertIn(f"track.txt:{line_number}:", str(raised.exception))


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.dir = Path(self.directory.name)

    def run_main(self, *arguments):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            status = converter.main([*arguments, "--output-dir", str(self.dir)])
        return status, stderr.getvalue()

    def test_writes_both_files_in_the_readers_dialect(self):
        tracker = self.dir / "track.txt"
        tracker.write_text("".join(walk_tracker_lines(300, 1600, 200)))
        status, _ = self.run_main(str(tracker))
        self.assertEqual(status, 0)
        roi = (self.dir / converter.ROI_FILE_NAME).read_text()
        pans = (self.dir / converter.PAN_FILE_NAME).read_text()
        self.assertTrue(roi.startswith("%YAML:1.0\n---\npanPoints:\n   -\n      frame: 4\n      location: 319\n"))
        self.assertTrue(pans.startswith("%YAML:1.0\n---\npanPoints:\n   -\n      frame_start: "))
        self.assertIn("      seconds: ", pans)
        self.assertEqual([name for name in os.listdir(self.dir) if name.endswith(".tmp")], [])

    def test_no_detections_gives_empty_sequences(self):
        tracker = self.dir / "track.txt"
        tracker.write_text("2 - -\n3 - -\n")
        self.assertEqual(self.run_main(str(tracker))[0], 0)
        for name in (converter.ROI_FILE_NAME, converter.PAN_FILE_NAME):
            self.assertEqual((self.dir / name).read_text(), "%YAML:1.0\n---\npanPoints: []\n")

    def test_bad_input_fails_and_leaves_existing_pan_files_alone(self):
        previous = "%YAML:1.0\n---\npanPoints: []\n# earlier run\n"
        (self.dir / converter.PAN_FILE_NAME).write_text(previous)
        bad = self.dir / "bad.txt"
        bad.write_text("2 10 10\n3 ten 10\n")
        cases = [(str(bad), "bad.txt:2:"), (str(self.dir / "missing.txt"), "missing.txt")]
        for tracker, named in cases:
            with self.subTest(tracker=tracker):
                status, message = self.run_main(tracker)
                self.assertEqual(status, 1)
                self.assertIn(named, message)
                self.assertEqual(message.count("\n"), 1)
                self.assertEqual((self.dir / converter.PAN_FILE_NAME).read_text(), previous)
                self.assertFalse((self.dir / converter.ROI_FILE_NAME).exists())


class PanPolicyTest(unittest.TestCase):
    settings = converter.Settings(panorama_width=PANORAMA_WIDTH)

    def plan(self, lines, settings=None):
        detections = converter.parse_tracker_lines(lines, "t.txt")
        return converter.plan_from_detections(detections, settings or self.settings)

    def test_walk_across_keeps_the_subject_in_the_window(self):
        cases = [
            ("left to right", 450, 1750, 300, {}, ()),
            ("right to left, fast", 1700, 200, 200, {}, ()),
            ("with flickers and misses", 450, 1750, 300, {50: 1800, 51: 1790, 120: 100}, set(range(60, 80))),
        ]
        for name, first, last, frames, spikes, misses in cases:
            with self.subTest(name):
                pans = self.plan(walk_tracker_lines(first, last, frames, spikes, misses))
                self.assertGreater(len(pans), 1)
                centres = window_centres(pans, frames)
                # The window starts where the stage puts it; from the end of the first pan on it follows.
                first_pan_end = pans[0].frame_start + int(25 * float32(pans[0].seconds)) + 1
                for frame in range(first_pan_end, frames + 1):
                    offset = subject_x(first, last, frames, frame) - centres[frame]
                    self.assertLess(abs(offset), WINDOW_HALF - 50, f"frame {frame}")

    def test_pans_are_calm(self):
        settings = self.settings
        pans = self.plan(walk_tracker_lines(1700, 200, 200), settings)
        previous_end = None
        for pan in pans:
            frames = int(settings.timing_fps * float32(pan.seconds))
            self.assertGreaterEqual(pan.seconds, settings.min_duration)
            distance = abs(pan.location - (previous_end[1] if previous_end else settings.start_x))
            self.assertLessEqual(2 * distance / (frames / settings.timing_fps), settings.max_speed + 1e-6)
            if previous_end:
                settled = previous_end[0] + settings.settle * settings.timing_fps
                self.assertGreaterEqual(pan.frame_start, settled)
            previous_end = (pan.frame_start + frames + 1, pan.location)

    def test_no_pan_without_need(self):
        still_centre = [f"{k} 820 300\n" for k in range(2, 100)]
        beyond_left_edge = [f"{k} 50 300\n" for k in range(2, 100)]
        lone_flicker = [f"{k} 800 300\n" for k in range(2, 40)] + ["40 1700 10\n"] + [
            f"{k} 800 300\n" for k in range(41, 80)
        ]
        self.assertEqual(self.plan(still_centre), [])
        self.assertEqual(self.plan(lone_flicker), [])
        # One pan to the left edge, then nothing more although the subject stays outside the dead zone.
        self.assertEqual([p.location for p in self.plan(beyond_left_edge)], [WINDOW_HALF])

    def test_settings_change_the_plan(self):
        lines = walk_tracker_lines(450, 1750, 300)
        default = self.plan(lines)
        wide_dead_zone = self.plan(lines, converter.Settings(dead_zone=700, panorama_width=PANORAMA_WIDTH))
        slow = self.plan(lines, converter.Settings(max_speed=150, panorama_width=PANORAMA_WIDTH))
        self.assertLess(len(wide_dead_zone), len(default))
        self.assertGreater(min(p.seconds for p in slow), max(p.seconds for p in default))


if __name__ == "__main__":
    unittest.main()
