"""The tracker-to-pan-file converter: parsing, frame mapping, the pan planning, the command line and
environment, and how it writes its files."""

import contextlib
import io
import math
import os
import signal
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import json_to_pan_file as converter  # noqa: E402
import window_motion  # noqa: E402

WINDOW_HALF = 400


def float32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def window_centres(pans, frames, fps=25, start_x=800, panorama_width=1920):
    """The crop centre x the panning stage shows on frames 1..frames for these pans (its window's model is
    held to the stage's own by test_window_motion.py)."""
    model = window_motion.WindowModel(fps, panorama_size=(panorama_width, None))
    windows = window_motion.replay(model, pans, frames, window_motion.Window(start_x, window_motion.START_Y, 800))
    return {frame: model.shown(window).x for frame, window in enumerate(windows, start=1)}


def tracker_lines(subject, frames, fps=25, misses=(), flickers=None):
    """Tracker lines for a subject at subject(t) px at time t s; line k shows the stage's frame k + 2.
    Deterministic jitter of a few pixels, as a real detector gives."""
    flickers = flickers or {}
    lines = []
    for k in range(2, frames - 1):
        t = (k + 1) / fps
        if k in flickers:
            lines.append(f"{k} {flickers[k]} 100\n")
        elif k in misses or subject(t) is None:
            lines.append(f"{k} - -\n")
        else:
            lines.append(f"{k} {max(0, int(subject(t) + 6 * math.sin(7.3 * k)))} 300\n")
    return lines


def stop_and_go(t):
    """Walks 2 s at 500 px/s, stands 1.5 s, and again."""
    cycle, done = t % 3.5, t // 3.5
    return 300 + 1000 * done + (500 * cycle if cycle < 2 else 1000)


SUBJECTS = {
    "fast crossing, 860 px/s": (lambda t: 150 + 860 * t, 3.3),
    "slow drift, 60 px/s": (lambda t: 700 + 60 * t, 12),
    "stop and go": (stop_and_go, 10),
    "back and forth, up to 1250 px/s": (lambda t: 1500 + 1200 * math.sin(t * 2 * math.pi / 6), 12),
    "leaves and comes back elsewhere": (lambda t: None if 2 < t < 5 else (600 + 100 * t if t <= 2 else 2500), 8),
}


def peak_speed(pans, fps=25):
    """The fastest a pan starts, px/s, counted from where the previous pan's target."""
    position, peak = 800, 0
    for pan in pans:
        frames = int(fps * float32(pan.seconds))
        if frames:
            peak = max(peak, 2 * abs(pan.location - position) * fps / frames)
        position = pan.location
    return peak


class ParsingTest(unittest.TestCase):
    def test_detections_map_tracker_line_k_to_panning_frame_k_plus_2(self):
        lines = ["2 100 50\n", "3 - -\n", "\n", "4   120 60\r\n", "10 130 70"]
        detections = converter.parse_tracker_lines(lines, "t.txt")
        self.assertEqual([(d.frame, d.x) for d in detections], [(4, 100), (6, 120), (12, 130)])

    def test_bad_lines_name_file_and_line(self):
        cases = [
            "12 x 5",
            "12 3",
            "12 - 5",
            "12 5 -",
            "-3 4 5",
            "5 \u00b2 3",
            "7 1 2 3",
            "1 - -",  # frame numbers must rise
            "12 1" + "0" * 30 + " 5",  # beyond any panorama
            "1" + "9" * 5000 + " - -",  # more digits than int() takes
        ]
        for text in cases:
            with self.subTest(line=text[:20]):
                with self.assertRaises(converter.TrackerFormatError) as raised:
                    converter.parse_tracker_lines(["2 10 10\n", text + "\n"], "track.txt")
                self.assertTrue(str(raised.exception).startswith("track.txt:2: "))
                self.assertLess(len(str(raised.exception)), 300)


class PlanningTest(unittest.TestCase):
    def plan(self, lines, **settings):
        values = dict(panorama_width=3000)
        values.update(settings)
        detections = converter.parse_tracker_lines(lines, "t.txt")
        return converter.plan_from_detections(detections, converter.Settings(**values))

    def assert_follows(self, subject, seconds, fps, panorama_width=3000, margin=90):
        frames = int(seconds * fps)
        pans = self.plan(tracker_lines(subject, frames, fps), fps=fps, panorama_width=panorama_width)
        centres = window_centres(pans, frames, fps, panorama_width=panorama_width)
        for frame in range(4, frames + 1):
            x = subject((frame - 1) / fps)
            if x is None:
                continue
            reachable = min(max(x, WINDOW_HALF), panorama_width - WINDOW_HALF)
            self.assertLess(abs(reachable - centres[frame]), WINDOW_HALF - margin, f"frame {frame}")
        return pans

    def test_the_subject_stays_in_the_window(self):
        for name, (subject, seconds) in SUBJECTS.items():
            for fps in (25, 29.97):
                with self.subTest(name, fps=fps):
                    self.assert_follows(subject, seconds, fps)

    def test_pan_speed_follows_the_subject(self):
        fast = self.assert_follows(*SUBJECTS["fast crossing, 860 px/s"], fps=25)
        slow = self.assert_follows(*SUBJECTS["slow drift, 60 px/s"], fps=25)

        self.assertGreater(peak_speed(fast), 1000)
        self.assertLess(peak_speed(slow), 300)
        self.assertLessEqual(len(slow), 2)

    def test_calm_subjects_give_a_still_camera(self):
        jitter = [f"{k} {820 + (35 if k % 2 else -35)} 300\n" for k in range(2, 200)]
        flicker = [f"{k} 800 300\n" for k in range(2, 40)] + ["40 2700 10\n"] + [
            f"{k} 800 300\n" for k in range(41, 80)
        ]
        crossing = [f"{k} {900 if k % 5 else 2400} 300\n" for k in range(2, 150)]  # a passer-by now and then
        misses_only = [f"{k} - -\n" for k in range(2, 100)]
        for name, lines in (("jitter", jitter), ("flicker", flicker), ("two subjects", crossing),
                            ("nothing detected", misses_only), ("empty", []), ("3-frame video", ["2 900 300\n"])):
            with self.subTest(name):
                self.assertEqual(self.plan(lines), [])

    def test_subject_in_view_from_the_start_is_framed_on_the_first_frame(self):
        pans = self.plan([f"{k} 2000 300\n" for k in range(2, 60)])
        self.assertEqual(pans[0].frame_start, 1)
        self.assertEqual(int(25 * float32(pans[0].seconds)), 0)  # a cut, not a pan
        self.assertEqual(pans[0].location, 2000)
        self.assertEqual(len(pans), 1)

    def test_subject_beyond_the_reach_of_the_window_gets_one_pan_to_the_edge(self):
        for x, edge in ((30, WINDOW_HALF), (2990, 3000 - WINDOW_HALF)):
            with self.subTest(x=x):
                lines = [f"{k} 1500 300\n" for k in range(2, 40)] + [f"{k} {x} 300\n" for k in range(40, 200)]
                # Framed at the start, then one pan to the edge and no more.
                self.assertEqual([(p.frame_start == 1, p.location) for p in self.plan(lines)],
                                 [(True, 1500), (False, edge)])

    def test_settings_change_the_plan(self):
        lines = tracker_lines(lambda t: 450 + 200 * t, 300)
        default = self.plan(lines)
        wide_dead_zone = self.plan(lines, dead_zone=700)
        capped = self.plan(lines, max_speed=150)
        self.assertLess(len(wide_dead_zone), len(default))
        self.assertGreater(peak_speed(default), 150)
        self.assertLessEqual(peak_speed(capped), 150)


class CommandLineTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.dir = Path(self.directory.name)
        self.tracker = self.dir / "track.txt"
        self.tracker.write_text("".join(tracker_lines(lambda t: 450 + 300 * t, 150)))

    def run_main(self, *arguments, environment=None):
        stderr = io.StringIO()
        environment = {"SCENECAST_FPS": "25"} if environment is None else environment
        with contextlib.redirect_stderr(stderr):
            status = converter.main(["--output-dir", str(self.dir), *arguments], environment)
        # The framing report of every successful run is tested on its own.
        lines = stderr.getvalue().splitlines(keepends=True)
        return status, "".join(line for line in lines if not line.startswith("json_to_pan_file.py: framing "))

    def hidden_files(self):
        return [name for name in os.listdir(self.dir) if name.startswith(".")]

    def test_writes_both_files_in_the_readers_dialect_with_one_run_id(self):
        status, message = self.run_main(str(self.tracker), environment={"SCENECAST_FPS": "25",
                                                                        "SCENECAST_PAN_RUN_ID": "run-7"})
        self.assertEqual((status, message), (0, ""))
        roi = (self.dir / converter.ROI_FILE_NAME).read_text()
        pans = (self.dir / converter.PAN_FILE_NAME).read_text()
        header = '%YAML:1.0\n---\nrunId: "run-7"\npanPoints:\n   -\n'
        self.assertTrue(roi.startswith(header + "      frame: 4\n      location: "))
        self.assertTrue(pans.startswith(header + "      frame_start: "))
        self.assertIn("      seconds: ", pans)
        self.assertEqual(self.hidden_files(), [])

    def test_no_detections_gives_empty_sequences(self):
        self.tracker.write_text("2 - -\n3 - -\n")
        self.assertEqual(self.run_main(str(self.tracker))[0], 0)
        for name in (converter.ROI_FILE_NAME, converter.PAN_FILE_NAME):
            self.assertRegex((self.dir / name).read_text(), r'^%YAML:1.0\n---\nrunId: "\w+"\npanPoints: \[\]\n$')

    def test_the_last_argument_is_the_tracker_file_whatever_its_name(self):
        # Only a help option asks for help wherever it is; after "--" it is a file name too.
        for name, argv in (("-t.txt", ["-t.txt"]), ("--fps", ["--fps"]), ("-h", ["--", "-h"]),
                           ("--help", ["--fps", "25", "--", "--help"])):
            with self.subTest(name=name):
                (self.dir / name).write_text("2 2000 300\n3 2000 300\n")
                before = os.getcwd()
                os.chdir(self.dir)
                try:
                    status, message = converter.main(argv, {"SCENECAST_FPS": "25"}), ""
                finally:
                    os.chdir(before)
                self.assertEqual(status, 0, message)
                self.assertIn("location: 2000", (self.dir / converter.PAN_FILE_NAME).read_text())

    def test_frame_rate_from_the_environment_or_the_option(self):
        # A walk whose pans are timed in the stage's frames: their durations tell the rate planned with.
        cases = [
            ("environment", {"SCENECAST_FPS": "50"}, [], 50, ""),
            ("option wins", {"SCENECAST_FPS": "50"}, ["--fps", "30"], 30, ""),
            ("missing", {}, [], 25, "no frame rate given"),
            ("not a number", {"SCENECAST_FPS": "fast"}, [], 25, "SCENECAST_FPS"),
            ("container rate", {"SCENECAST_FPS": "90000"}, [], 25, "SCENECAST_FPS"),
            ("zero", {"SCENECAST_FPS": "0"}, [], 25, "SCENECAST_FPS"),
            ("not finite", {"SCENECAST_FPS": "nan"}, [], 25, "SCENECAST_FPS"),
        ]
        for name, environment, options, fps, warning in cases:
            with self.subTest(name):
                status, message = self.run_main(*options, str(self.tracker), environment=environment)
                self.assertEqual(status, 0)
                if warning:
                    self.assertIn(warning, message)
                    self.assertIn("planning at 25 fps", message)
                    self.assertEqual(message.count("\n"), 1)
                else:
                    self.assertEqual(message, "")
                text = (self.dir / converter.PAN_FILE_NAME).read_text()
                seconds = [float(line.split()[1]) for line in text.splitlines() if "seconds:" in line]
                # Every duration is a whole number of frames plus half a frame at the rate used.
                for value in seconds:
                    frames = value * fps - 0.5
                    self.assertAlmostEqual(frames, round(frames), places=4)

    def test_options_from_the_environment_and_the_command_line(self):
        lines = tracker_lines(lambda t: 450 + 200 * t, 300)
        self.tracker.write_text("".join(lines))

        def pan_count(*options, extra=None):
            environment = {"SCENECAST_FPS": "25"}
            environment.update(extra or {})
            self.assertEqual(self.run_main(*options, str(self.tracker), environment=environment)[0], 0)
            return (self.dir / converter.PAN_FILE_NAME).read_text().count("frame_start")

        default = pan_count()
        self.assertLess(pan_count(extra={"SCENECAST_PAN_OPTIONS": "--dead-zone 700"}), default)
        self.assertEqual(pan_count("--dead-zone", "400", extra={"SCENECAST_PAN_OPTIONS": "--dead-zone 700"}),
                         default)

    def test_bad_input_fails_with_one_line_and_leaves_the_pan_files_alone(self):
        previous = "%YAML:1.0\n---\npanPoints: []\n# earlier run\n"
        (self.dir / converter.PAN_FILE_NAME).write_text(previous)
        bad = self.dir / "bad.txt"
        bad.write_text("2 10 10\n3 ten 10\n")
        long_track = self.dir / "long.txt"
        long_track.write_text(f"0 - -\n{converter.LONGEST_TRACK_FRAMES} 500 300\n")
        endless = self.dir / "endless.txt"
        endless.write_text("1" * 1_000_000)
        cases = [
            ("bad line", [str(bad)], {}, 1, "bad.txt:2:"),
            ("missing file", [str(self.dir / "missing.txt")], {}, 1, "missing.txt"),
            ("a directory", [str(self.dir)], {}, 1, "cannot read the tracker file"),
            ("bad option", ["--dead-zone", "-1", str(self.tracker)], {}, 2, "--dead-zone"),
            ("bad environment option", [str(self.tracker)], {"SCENECAST_PAN_OPTIONS": "--speed 3"}, 2,
             "SCENECAST_PAN_OPTIONS"),
            ("unbalanced quote", [str(self.tracker)], {"SCENECAST_PAN_OPTIONS": "--fps '3"}, 2,
             "SCENECAST_PAN_OPTIONS"),
            # Seconds that no plan needs, and that would overflow when counted in frames.
            ("endless smoothing", ["--smoothing", "1e308", str(self.tracker)], {}, 2, "--smoothing: 1e308 is more"),
            ("endless bridge", ["--bridge-gap", "1e308", str(self.tracker)], {}, 2, "--bridge-gap"),
            ("endless lookahead", [str(self.tracker)], {"SCENECAST_PAN_OPTIONS": "--lookahead 1e308"}, 2,
             "--lookahead"),
            # A frame number beyond the frames a plan may cover is refused at its line, before any planning.
            ("a track too long", [str(long_track)], {}, 1, f"long.txt:2: frame {converter.LONGEST_TRACK_FRAMES} is"),
            ("a line without end", [str(endless)], {}, 1, "endless.txt:1: a line of more than 4096 characters"),
        ]
        for name, arguments, environment, status, named in cases:
            with self.subTest(name):
                result, message = self.run_main(*arguments, environment=dict(environment, SCENECAST_FPS="25"))
                self.assertEqual(result, status)
                self.assertIn(named, message)
                self.assertEqual(message.count("\n"), 1, message)
                self.assertEqual((self.dir / converter.PAN_FILE_NAME).read_text(), previous)
                self.assertFalse((self.dir / converter.ROI_FILE_NAME).exists())

    def test_help_lists_every_option(self):
        for argv in (["--help"], ["-h"], ["--fps", "25", "--help", "t.txt"]):
            with self.subTest(argv=argv):
                stdout = io.StringIO()
                with contextlib.redirect_stdout(stdout):
                    self.assertEqual(converter.main(argv, {}), 0)
                for option in ("--dead-zone", "--smoothing", "--lookahead", "--output-dir"):
                    self.assertIn(option, stdout.getvalue())

    def test_frames_far_apart_are_planned_over_the_frames_that_occur(self):
        # Two sightings as far apart as a track may have them, and one alone at its end: planned as quickly as
        # any short track, since nothing is planned for the frames between.
        last = converter.LONGEST_TRACK_FRAMES - 1
        for name, text, pan_frame in (("far apart", f"0 500 300\n{last} 3000 300\n", last + 2),
                                      ("alone", f"{last} 3000 300\n", last + 2)):
            with self.subTest(name):
                self.tracker.write_text(text)
                self.assertEqual(self.run_main(str(self.tracker), environment={"SCENECAST_FPS": "25"})[0], 0)
                pans = (self.dir / converter.PAN_FILE_NAME).read_text()
                self.assertIn("location: 3000", pans)
                starts = [int(line.split()[1]) for line in pans.splitlines() if "frame_start:" in line]
                self.assertTrue(starts and pan_frame - 25 <= starts[-1] <= pan_frame, starts)

    def test_a_signal_stops_it_with_the_signals_status_and_one_line(self):
        track = "".join(f"{k} {500 + (k * 37) % 2000} 300\n" for k in range(200_000))
        self.tracker.write_text(track)
        for number, name in ((signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")):
            with self.subTest(name):
                program = subprocess.Popen([sys.executable, converter.__file__, "--output-dir", str(self.dir),
                                            str(self.tracker)], stderr=subprocess.PIPE, text=True,
                                           env=dict(os.environ, SCENECAST_FPS="x"))
                # The frame rate warning comes once the signals are caught, before the plan.
                first = program.stderr.readline()
                self.assertIn("planning at 25 fps", first)
                program.send_signal(number)
                rest = program.stderr.read()
                self.assertEqual(program.wait(), 128 + number)
                self.assertEqual(rest, f"json_to_pan_file.py: stopped by {name}\n")
                self.assertEqual(self.hidden_files(), [])
                self.assertFalse((self.dir / converter.PAN_FILE_NAME).exists())

    def test_without_arguments_says_the_tracker_file_is_missing(self):
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            self.assertEqual(converter.main([], {}), 2)
        self.assertEqual(stderr.getvalue(), "json_to_pan_file.py: the tracker file is missing (see json_to_pan_file.py --help)\n")

    def test_no_hidden_file_stays_and_no_file_changes_alone(self):
        (self.dir / ".panDataPointsOut.yaml.x1y2.tmp").write_text("left by a killed run")
        (self.dir / converter.ROI_FILE_NAME).write_text("old roi")
        (self.dir / converter.PAN_FILE_NAME).write_text("old pans")
        real_write = converter._write_staged
        calls = []

        def failing_second(directory, name, text, mode):
            calls.append(name)
            if len(calls) == 2:
                raise KeyboardInterrupt  # interrupted while writing the second file
            return real_write(directory, name, text, mode)

        with mock.patch.object(converter, "_write_staged", failing_second):
            with self.assertRaises(KeyboardInterrupt):
                self.run_main(str(self.tracker))
        self.assertEqual(self.hidden_files(), [])
        self.assertEqual((self.dir / converter.ROI_FILE_NAME).read_text(), "old roi")
        self.assertEqual((self.dir / converter.PAN_FILE_NAME).read_text(), "old pans")
        # The pan points file, which says what the stage does, is the one renamed last.
        self.assertEqual(calls, [converter.ROI_FILE_NAME, converter.PAN_FILE_NAME])


if __name__ == "__main__":
    unittest.main()
