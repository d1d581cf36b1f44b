"""The converter's model of the panning stage's window (window_motion.py), against the table of window
motions that the stage's own window runs too (window_motion_cases.json)."""

import json
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "src" / "panning"))
import window_motion  # noqa: E402
from window_motion import Pan, Window, WindowModel  # noqa: E402


class WindowModelTest(unittest.TestCase):
    def test_motion_as_the_shared_table_says(self):
        cases = json.loads((HERE / "window_motion_cases.json").read_text())["cases"]
        for case in cases:
            with self.subTest(case["name"]):
                model = WindowModel(case["fps"], tuple(case["output"]), tuple(case["panorama"]),
                                    case.get("upscale", False))
                start = Window(*case["start"]) if "start" in case else None
                windows = window_motion.replay(model, [Pan(**pan) for pan in case["pans"]], case["frames"], start)
                shown = [[w.x, w.y, w.width, *model.crop_rect(w)[:2]] for w in windows]
                self.assertEqual(shown, case["expected"])

    def test_durations_give_the_frame_count_planned(self):
        for fps in (25, 29.97, 50, 99):
            model = WindowModel(fps)
            for frames in range(0, 400):
                self.assertEqual(model.pan_frames(model.pan_seconds(frames)), frames, (fps, frames))

    def test_the_window_starts_at_the_output_size_or_as_large_as_upscaling_lets_it(self):
        cases = [
            ((1280, 720), (3000, 1000), False, 1280),
            ((1280, 720), (1353, 552), False, 1280),  # too small: the stage refuses it
            ((1280, 720), (1353, 552), True, 981),  # 552 high at 16:9
            ((1280, 720), (900, 552), True, 900),
        ]
        for output, panorama, upscale, width in cases:
            with self.subTest(output=output, panorama=panorama, upscale=upscale):
                model = WindowModel(25, output, panorama, upscale)
                self.assertEqual(model.start_window(), Window(800, 390, width))


if __name__ == "__main__":
    unittest.main()
