"""The converter's model of the panning stage's window (window_motion.py)."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import window_motion  # noqa: E402
from window_motion import Window, WindowModel  # noqa: E402


class WindowModelTest(unittest.TestCase):
    def test_decelerating_motion(self):
        model = WindowModel(25, panorama_size=(1920, 1080))
        right = model.motion(Window(800, 390, 800), Window(1200, 390, 800), 50)
        self.assertEqual((right[0], right[49], right[50]),
                         (Window(815, 390, 800), Window(1200, 390, 800), Window(1200, 390, 800)))
        self.assertEqual(len(right), 51)  # 50 moving frames and the frame that ends on the target
        # A straight vertical motion shows x one less while it runs: the stage's quarter turn is rounded.
        down = model.motion(Window(800, 300, 800), Window(800, 350, 800), 10)
        self.assertEqual({w.x for w in down[:-1]}, {799})
        self.assertEqual(down[-1], Window(800, 350, 800))

    def test_durations_give_the_frame_count_planned(self):
        for fps in (25, 29.97, 50, 99):
            model = WindowModel(fps)
            for frames in range(0, 400):
                self.assertEqual(model.pan_frames(model.pan_seconds(frames)), frames, (fps, frames))

    def test_replay_starts_each_pan_from_where_the_window_is(self):
        model = WindowModel(25, panorama_size=(1920, 1080))
        pans = [window_motion.Pan(1, 2.0, 1200), window_motion.Pan(26, 1.0, 5000)]
        windows = window_motion.replay(model, pans, 60)
        self.assertEqual(windows[24], Window(1100, 390, 800))
        self.assertEqual(windows[25], Window(1100 + int(420 * (2 / 25 - 1 / 625)), 390, 800))
        self.assertEqual(windows[-1], Window(1520, 390, 800))  # the target clamped into the panorama


if __name__ == "__main__":
    unittest.main()
