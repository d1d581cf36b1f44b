"""The converter's framing: the regions and layout files it reads, the corridor path, and plans in x, y and
width on synthetic tracks of each kind (a team, a pedestrian low in a tall panorama, a walker), replayed
through the stage's window model."""

import contextlib
import io
import json
import os
import statistics
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import framing  # noqa: E402
import json_to_pan_file as converter  # noqa: E402
import synthetic_tracks  # noqa: E402
import window_motion  # noqa: E402

OUTPUT = (1280, 720)


def converted(scene, directory, options=(), with_regions=True, layout=None):
    """Runs the converter on the scene's tracker files as the panning stage would: status, standard error
    and the crops the stage shows on frames 1..scene.frames."""
    tracker = os.path.join(directory, "tracking_output.txt")
    Path(tracker).write_text("".join(scene.tracker_lines))
    regions = framing.regions_file_for(tracker)
    if with_regions:
        Path(regions).write_text("".join(scene.regions_lines))
    elif os.path.exists(regions):
        os.unlink(regions)
    if layout is not None:
        options = ("--layout", layout, *options)
    environment = {"SCENECAST_FPS": str(scene.fps), "SCENECAST_PANORAMA_SIZE": "%dx%d" % scene.panorama,
                   "SCENECAST_OUTPUT_SIZE": "%dx%d" % OUTPUT}
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr):
        status = converter.main(["--output-dir", directory, *options, tracker], environment)
    crops = []
    if status == 0:
        pans = synthetic_tracks.pans_in(Path(directory, converter.PAN_FILE_NAME).read_text())
        model = window_motion.WindowModel(scene.fps, OUTPUT, scene.panorama)
        crops = [model.crop_rect(window) for window in window_motion.replay(model, pans, scene.frames)]
    return status, stderr.getvalue(), crops


def kept_share(scene, crops):
    shares = []
    for frame, boxes in scene.truth.items():
        left, top, w, h = crops[frame - 1]
        total = sum(bw * bh for _, _, bw, bh in boxes)
        if total:
            shares.append(sum(framing.Box(*b).overlap(left, top, left + w, top + h) for b in boxes) / total)
    return sum(shares) / len(shares)


def subject_inside(scene, crops):
    """The share of the frames with the subject's centre in the panorama on which the window holds its
    centre, and of those with its whole box in the panorama on which it holds the whole box."""
    width, height = scene.panorama
    centres, wholes = [], []
    for frame, (x, y, w, h) in scene.subject.items():
        left, top, ww, hh = crops[frame - 1]
        if 0 <= x + w / 2 < width and 0 <= y + h / 2 < height:
            centres.append(left <= x + w / 2 < left + ww and top <= y + h / 2 < top + hh)
        if 0 <= x and x + w <= width and 0 <= y and y + h <= height:
            wholes.append(left <= x and x + w <= left + ww and top <= y and y + h <= top + hh)
    return sum(centres) / len(centres), sum(wholes) / len(wholes)


class ScratchDirectory(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dir = scratch.name


class RegionsFileTest(ScratchDirectory):
    def test_lines_give_each_frames_regions_with_the_followed_one(self):
        lines = [framing.REGIONS_HEADER + " FRAME COUNT ...\n", "2 0\n", "3 2 10 20 30 40 0 100 5 6 7 1\n", "\n"]
        regions = framing.parse_regions(lines, "r.txt")
        self.assertEqual(regions, {5: [framing.Box(10, 20, 30, 40, False), framing.Box(100, 5, 6, 7, True)]})

    def test_bad_files_name_the_file_and_line(self):
        header = framing.REGIONS_HEADER + "\n"
        cases = [
            ("no header", ["2 0\n"], "r.txt:1:"),
            ("empty", [], "r.txt: empty"),
            ("count too high", [header, "2 2 1 1 1 1 0\n"], "r.txt:2:"),
            ("not a number", [header, "2 1 1 x 1 1 0\n"], "r.txt:2:"),
            ("negative", [header, "2 1 -1 1 1 1 0\n"], "r.txt:2:"),
            ("followed flag 2", [header, "2 1 1 1 1 1 2\n"], "r.txt:2:"),
            ("frames fall", [header, "3 0\n", "3 0\n"], "r.txt:3:"),
            ("a billion", [header, "2 1 1000000000 1 1 1 0\n"], "r.txt:2:"),
        ]
        for name, lines, where in cases:
            with self.subTest(name):
                with self.assertRaises(framing.InputFormatError) as raised:
                    framing.parse_regions(lines, "r.txt")
                self.assertTrue(str(raised.exception).startswith(where), str(raised.exception))

    def test_a_bad_regions_file_fails_the_run_and_leaves_the_pan_files(self):
        scene = synthetic_tracks.walker(seconds=2)
        scene.regions_lines = scene.regions_lines[:3] + ["7 1 1 1\n"]
        Path(self.dir, converter.PAN_FILE_NAME).write_text("earlier")
        status, message, _ = converted(scene, self.dir)
        self.assertEqual(status, 1)
        self.assertIn("tracking_output.regions.txt:4:", message)
        self.assertEqual(message.count("\n"), 1)
        self.assertEqual(Path(self.dir, converter.PAN_FILE_NAME).read_text(), "earlier")


def layout_file(directory, panorama, outlines, first_frame_sets=(0,)):
    path = os.path.join(directory, "stitchedVideo.layout.json")
    calibrations = [{"firstFrameSet": first, "panorama": {"width": panorama[0], "height": panorama[1]},
                     "cameras": [{"video": i + 1, "outline": o} for i, o in enumerate(outlines)]}
                    for first in first_frame_sets]
    Path(path).write_text(json.dumps({"calibrations": calibrations}))
    return path


# Two cameras tilted against each other: the panorama's top corners and a notch at the top in the middle
# are uncovered.
TILTED = [[[0, 300], [2000, 0], [2000, 1750], [0, 1600]], [[1860, 0], [3860, 300], [3860, 1600], [1860, 1750]]]


def inside_polygon(point, outline):
    x, y = point
    crossings = 0
    for (x0, y0), (x1, y1) in zip(outline, outline[1:] + outline[:1]):
        if (y0 <= y) != (y1 <= y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            crossings += 1
    return crossings % 2 == 1


class CoveredAreaTest(ScratchDirectory):
    def test_windows_may_stand_only_where_every_pixel_is_covered(self):
        covered, _ = framing.read_layout_file(layout_file(self.dir, (3860, 1750), TILTED), (3860, 1750))
        w, h = 1280, 720
        cases = [  # (centre y, a centre x allowed?, ...)
            ("low in the panorama: anywhere", 1200, [(640, True), (1930, True), (3220, True)]),
            ("high: only between the outer corners", 500, [(700, False), (1930, True), (3160, False)]),
        ]
        for name, y, xs in cases:
            with self.subTest(name):
                centres = covered.centres(1, y, w, h)
                for x, allowed in xs:
                    self.assertEqual(any(a <= x <= b for a, b in centres), allowed, (x, centres))

    def test_a_cropped_panorama_is_covered_everywhere_and_a_foreign_layout_is_not_used(self):
        beyond = [[[-40, -30], [2000, -30], [2000, 1780], [-40, 1780]], [[1900, -30], [3900, -30], [3900, 1780],
                                                                          [1900, 1780]]]
        path = layout_file(self.dir, (3860, 1750), beyond)
        covered, _ = framing.read_layout_file(path, (3860, 1750))
        self.assertTrue(covered.is_everywhere())
        self.assertEqual(framing.read_layout_file(path, (1920, 1080))[0], None)

    def test_group_framing_never_shows_what_no_camera_covers(self):
        scene = synthetic_tracks.team(seconds=12, seed=4)
        # The pitch reaches high into the uncovered corners: the window must stay below them.
        path = layout_file(self.dir, scene.panorama, TILTED)
        status, message, crops = converted(scene, self.dir, layout=path)
        self.assertEqual(status, 0, message)
        for frame, (left, top, w, h) in enumerate(crops, start=1):
            # Points along the crop's border, a pixel inside it, each in some camera's outline.
            border = [(left + 1 + (w - 2) * k / 20, y) for k in range(21) for y in (top + 1, top + h - 2)]
            border += [(x, top + 1 + (h - 2) * k / 20) for k in range(21) for x in (left + 1, left + w - 2)]
            for point in border:
                self.assertTrue(any(inside_polygon(point, outline) for outline in TILTED), (frame, point))


class TautStringTest(unittest.TestCase):
    def test_the_path_stays_in_its_corridor_and_bends_only_where_forced(self):
        wobble = [100 + (30 if i % 2 else -30) for i in range(40)]
        step = [0.0] * 20 + [500.0] * 20
        cases = [
            ("a wobble narrower than the slack: straight", wobble, 40, 0),
            ("a step: one way only", step, 40, 0),
            ("there and back: one turn", step + step[::-1], 40, 1),
        ]
        for name, centre, slack, turns in cases:
            with self.subTest(name):
                low, high = [c - slack for c in centre], [c + slack for c in centre]
                path = framing.taut_string(low, high, centre[0], centre[-1])
                self.assertTrue(all(lo - 1e-9 <= v <= hi + 1e-9 for v, lo, hi in zip(path, low, high)))
                moves = [b - a for a, b in zip(path, path[1:]) if abs(b - a) > 1e-9]
                self.assertEqual(sum(1 for a, b in zip(moves, moves[1:]) if a * b < 0), turns)
        straight = framing.taut_string([0.0] * 30, [100.0] * 30, 50.0, 50.0)
        self.assertEqual(set(straight), {50.0})


class AutoFramingTest(unittest.TestCase):
    def test_a_group_needs_several_separate_movers_that_travel(self):
        fps, frames = 25, range(1, 151)

        def walker(f, pieces=1):  # one walker, the tracker cutting it into pieces one above the other
            return [framing.Box(100 + 8 * f, 300 + 40 * k, 60, 40, k == 0) for k in range(pieces)]

        bushes = [framing.Box(1500 + 200 * k, 100, 80, 60) for k in range(4)]  # swaying in place
        team = lambda f: [framing.Box(100 + 300 * k + 5 * f, 400 + 30 * (k % 3), 40, 100, k == 0)  # noqa: E731
                          for k in range(6)]
        cases = [
            ("a walker in pieces", {f: walker(f, 4) for f in frames}, "subject"),
            ("a walker by swaying bushes", {f: walker(f) + bushes for f in frames}, "subject"),
            ("a walker with two small passers-by", {f: walker(f, 1) + [framing.Box(2000 - 4 * f, 150, 20, 40),
                                                                     framing.Box(2600, 120 + f, 20, 40)]
                                                     for f in frames}, "subject"),
            ("six players", {f: team(f) for f in frames}, "group"),
            ("six players for half a second only", {f: team(f) for f in range(1, 13)}, "subject"),
        ]
        for name, regions, expected in cases:
            with self.subTest(name):
                movers = framing.travelling(regions, (3000, 1000), fps)
                self.assertEqual(framing.choose_framing(movers, fps)[0], expected)
        # The bushes are not movers; the walker is.
        movers = framing.travelling({f: walker(f) + bushes for f in frames}, (3000, 1000), fps)
        self.assertEqual({len(boxes) for boxes in movers.values()}, {1})


class FramingPlanTest(ScratchDirectory):
    def test_a_team_is_framed_as_a_group_by_its_spread_not_its_centre(self):
        scene = synthetic_tracks.team(seconds=30)
        status, message, crops = converted(scene, self.dir)
        self.assertEqual(status, 0, message)
        self.assertIn("framing auto: group", message)
        self.assertRegex(message, r"framing group: the window keeps \d+% of the moving regions' area .*median "
                                  r"window width \d+ px \(\d+% of the panorama\)")
        self.assertGreater(kept_share(scene, crops), 0.8)
        widths = [w for _, _, w, _ in crops]
        self.assertLess(statistics.median(widths), 0.45 * scene.panorama[0])
        self.assertGreater(len(set(widths)), 1)  # it zooms
        for left, top, w, h in crops:
            self.assertTrue(0 <= left and left + w <= scene.panorama[0] and 0 <= top and top + h <= scene.panorama[1])
        # An operator's camera: it turns back seldom and zooms more slowly than it pans.
        centres = [left + w / 2 for left, _, w, _ in crops]
        self.assertLessEqual(synthetic_tracks.turns_back(centres, 4), scene.frames / scene.fps / 2.5)
        self.assertLess(max(abs(b - a) for a, b in zip(widths, widths[1:])),
                        max(abs(b - a) for a, b in zip(centres, centres[1:])))

    def test_a_group_without_regions_frames_the_subject_and_says_so(self):
        scene = synthetic_tracks.low_subject(seconds=4)
        status, message, crops = converted(scene, self.dir, ("--frame", "group"), with_regions=False)
        self.assertEqual(status, 0, message)
        self.assertIn("framing group: a group needs the tracker's regions file", message)
        self.assertIn("framing subject: the window keeps", message)
        self.assertGreaterEqual(subject_inside(scene, crops)[0], 0.95)

    def test_a_subject_low_in_a_tall_panorama_is_framed_with_its_whole_box(self):
        scene = synthetic_tracks.low_subject(seconds=24)
        for name, with_regions in (("with regions", True), ("from the tracker's points alone", False)):
            with self.subTest(name):
                status, message, crops = converted(scene, self.dir, with_regions=with_regions)
                self.assertEqual(status, 0, message)
                self.assertIn("framing auto: subject", message)
                centre, whole = subject_inside(scene, crops)
                self.assertGreaterEqual(centre, 0.95)
                if with_regions:
                    self.assertGreaterEqual(whole, 0.9)

    def test_a_walker_keeps_the_x_planners_pans(self):
        scene = synthetic_tracks.walker(seconds=16)
        status, message, crops = converted(scene, self.dir, ("--frame", "subject"))
        self.assertEqual(status, 0, message)
        self.assertNotIn("framing auto", message)
        self.assertGreaterEqual(subject_inside(scene, crops)[0], 0.95)
        pans = synthetic_tracks.pans_in(Path(self.dir, converter.PAN_FILE_NAME).read_text())
        detections = converter.parse_tracker_lines(scene.tracker_lines, "t")
        width = pans[0].width
        x_only = converter.plan_from_detections(detections, converter.Settings(
            window_width=width, dead_zone=400 * width / 800, edge_margin=100 * width / 800, fps=scene.fps,
            panorama_width=scene.panorama[0], panorama_height=scene.panorama[1]))
        moving = [(p.frame_start, p.seconds, p.location) for p in pans if p.frame_start > 1]
        self.assertEqual(moving, [(p.frame_start, p.seconds, p.location) for p in x_only if p.frame_start > 1])

    def test_the_group_path_is_what_the_stage_shows(self):
        scene = synthetic_tracks.team(seconds=12, seed=5)
        regions = framing.parse_regions(scene.regions_lines, "r")
        settings = framing.FramingSettings(fps=scene.fps, output=OUTPUT, panorama=scene.panorama)
        model = window_motion.WindowModel(scene.fps, OUTPUT, scene.panorama)
        planner = framing.GroupFramer(regions, model, settings, scene.frames, None)
        path = planner._path(planner._moments())
        pans = framing.PathFollower(model, settings, path, planner.step).pans()
        shown = [model.shown(w) for w in window_motion.replay(model, pans, scene.frames)]
        errors = [abs(s.x - x) + abs(s.y - y) + abs(s.width - w) for s, (x, y, w) in zip(shown, path)]
        self.assertLess(statistics.mean(errors), 0.01 * OUTPUT[0])
        self.assertLess(max(errors), 0.08 * OUTPUT[0])


class SampleSceneTest(ScratchDirectory):
    """Plans on the sample program's scenes as the tracker sees them (small, short and cheap): the programs'
    paths come from CTest."""

    def track(self, name, *sample_options):
        sample, track = os.environ.get("SCENECAST_SAMPLE_PROGRAM"), os.environ.get("SCENECAST_TRACK_PROGRAM")
        if not (sample and track):
            self.skipTest("needs SCENECAST_SAMPLE_PROGRAM and SCENECAST_TRACK_PROGRAM (CTest sets them)")
        scene = os.path.join(self.dir, name)
        subprocess.run([sample, "--out", scene, "--frames", "40", "--cameras", "0", "-q", *sample_options],
                       check=True, capture_output=True)
        tracker = os.path.join(scene, "tracking_output.txt")
        subprocess.run([track, os.path.join(scene, "panorama.avi"), "--output", tracker, "--detector", "background",
                        "-q"], check=True, capture_output=True)
        truth = json.loads(Path(scene, "truth.json").read_text())
        size = (truth["panorama"]["width"], truth["panorama"]["height"])
        environment = {"SCENECAST_FPS": "25", "SCENECAST_PANORAMA_SIZE": "%dx%d" % size,
                       "SCENECAST_OUTPUT_SIZE": "640x360"}
        stderr = io.StringIO()
        with contextlib.redirect_stderr(stderr):
            self.assertEqual(converter.main(["--output-dir", scene, tracker], environment), 0)
        pans = synthetic_tracks.pans_in(Path(scene, converter.PAN_FILE_NAME).read_text())
        model = window_motion.WindowModel(25, (640, 360), size)
        crops = [model.crop_rect(w) for w in window_motion.replay(model, pans, len(truth["truth"]))]
        return truth["truth"], crops, stderr.getvalue()

    def test_a_team_on_a_pitch_is_framed_as_a_group(self):
        truth, crops, message = self.track("team", "--subject", "team", "--players", "12", "--ball",
                                           "--width", "1280", "--height", "580")
        self.assertIn("framing auto: group", message)
        scene = synthetic_tracks.Scene("team", (1280, 580), 25, len(truth))
        scene.truth = {f + 1: [tuple(b) for b in t["players"] + ([t["ball"]] if t["ball"] else [])]
                       for f, t in enumerate(truth)}
        self.assertGreater(kept_share(scene, crops), 0.9)

    def test_a_walker_low_in_the_panorama_is_framed_whole(self):
        truth, crops, message = self.track("low", "--subject", "walker", "--subject-row", "low",
                                           "--subject-area", "1.5", "--width", "1280", "--height", "720")
        self.assertIn("framing auto: subject", message)
        scene = synthetic_tracks.Scene("low", (1280, 720), 25, len(truth))
        scene.subject = {f + 1: (t["subject"]["left"], t["subject"]["top"], t["subject"]["width"],
                                 t["subject"]["height"]) for f, t in enumerate(truth) if t.get("subject")}
        centre, whole = subject_inside(scene, crops)
        self.assertGreaterEqual(centre, 0.95)
        self.assertGreaterEqual(whole, 0.9)


if __name__ == "__main__":
    unittest.main()
