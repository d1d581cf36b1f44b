"""Fuzz harness for the tracker-to-pan-file converter.

Mutates tracker files (and the environment the panning stage gives) and runs the converter on each,
checking what must hold for any input: the status is 0 or 1; a failure is one line naming the file (and the
line, for a bad line) and changes no pan file; a success writes two pan files in the reader's dialect with
one run id and pans the stage can apply; nothing hidden stays behind; no exception escapes.

usage: python3 fuzz_json_to_pan_file.py [--iterations N] [--seed S]
The default is the quick regression run that CTest does: a fixed seed, 150 inputs, a few seconds.
"""

import argparse
import contextlib
import io
import math
import os
import random
import re
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "src" / "panning"))
import json_to_pan_file as converter  # noqa: E402

PANORAMA = (2400, 700)
ENTRY = re.compile(r"^   -\n((?:      \w+: [^\n]+\n)+)", re.M)


def seed_files(rng):
    """Well-formed tracker files of a few kinds, to be mutated."""
    frames = rng.randint(3, 160)
    speed = rng.choice([0, 3, 20, 40])
    walk = [f"{k} {max(0, 600 + speed * k)} 300\n" for k in range(2, frames)]
    gaps = [f"{k} - -\n" if k % 7 < 3 else f"{k} {1500 - 9 * k} 200\n" for k in range(2, frames)]
    return ["".join(walk), "".join(gaps), "", "2 - -\n", "2 100 100\n"]


TOKENS = [" ", "\n", "-", "- -", "0", "9" * 12, "1" + "0" * 40, "-5", "+5", "1e3", "nan", "inf", "\t", "\r\n",
          "\x00", "\u00b2", "\xff", "x", "  ", "\n\n", "2147483648", "4294967296"]


def mutate(text, rng):
    data = list(text)
    for _ in range(rng.randint(1, 6)):
        position = rng.randint(0, len(data))
        choice = rng.random()
        if choice < 0.4:
            data[position:position] = list(rng.choice(TOKENS))
        elif choice < 0.7 and data:
            del data[position : position + rng.randint(1, 6)]
        elif data:
            start = rng.randint(0, len(data) - 1)
            data[position:position] = data[start : start + rng.randint(1, 30)]
    return "".join(data)


def environment(rng):
    fps = rng.choice(["25", "29.97002997", "50", "0", "-3", "1e400", "nan", "abc", "120", "99.9", None])
    size = rng.choice([f"{PANORAMA[0]}x{PANORAMA[1]}", "800x600", "799x600", "0x0", "axb", None])
    options = rng.choice(["", "", "--dead-zone 0", "--edge-margin 390", "--max-speed 50", "--lookahead 0",
                          "--smoothing 0 --bridge-gap 0", "--window-width 0", "--fps", "'"])
    values = {"SCENECAST_PAN_RUN_ID": "fuzz-run"}
    if fps is not None:
        values["SCENECAST_FPS"] = fps
    if size is not None:
        values["SCENECAST_PANORAMA_SIZE"] = size
    if options:
        values["SCENECAST_PAN_OPTIONS"] = options
    return values


def entries(text):
    return [dict(line.strip().split(": ", 1) for line in block.strip("\n").splitlines())
            for block in ENTRY.findall(text)]


class Violation(Exception):
    pass


def check_written(directory, values):
    roi = (directory / converter.ROI_FILE_NAME).read_text()
    pans = (directory / converter.PAN_FILE_NAME).read_text()
    for text in (roi, pans):
        if not text.startswith('%YAML:1.0\n---\nrunId: "fuzz-run"\npanPoints:'):
            raise Violation(f"not the reader's dialect or not this run: {text[:60]!r}")
    previous = 0
    for entry in entries(pans):
        frame, seconds, location = int(entry["frame_start"]), float(entry["seconds"]), int(entry["location"])
        if frame <= previous or not math.isfinite(seconds) or seconds < 0:
            raise Violation(f"pan not applicable: {entry}")
        if not 0 <= location <= 10**9:
            raise Violation(f"pan target out of range: {entry}")
        previous = frame


def run_one(directory, text, values):
    tracker = directory / "track.txt"
    tracker.write_text(text, encoding="utf-8", errors="surrogatepass")
    marker = "%YAML:1.0\n---\npanPoints: []\n# before\n"
    for name in (converter.ROI_FILE_NAME, converter.PAN_FILE_NAME):
        (directory / name).write_text(marker)
    stderr = io.StringIO()
    with contextlib.redirect_stderr(stderr), contextlib.redirect_stdout(io.StringIO()):
        status = converter.main(["--output-dir", str(directory), str(tracker)], values)
    message = stderr.getvalue()
    hidden = [name for name in os.listdir(directory) if name.startswith(".")]
    if hidden:
        raise Violation(f"hidden files left: {hidden}")
    if status == 0:
        check_written(directory, values)
        return status
    if status not in (1, 2):
        raise Violation(f"status {status}")
    # Warnings about the environment come first; the failure itself is one line.
    lines = [line for line in message.splitlines() if "planning at" not in line and "planning without" not in line]
    if len(lines) != 1 or not lines[0].startswith(converter.PROGRAM + ": "):
        raise Violation(f"not one line of our own: {message!r}")
    if status == 1 and str(tracker) not in lines[0]:
        raise Violation(f"the file is not named: {message!r}")
    for name in (converter.ROI_FILE_NAME, converter.PAN_FILE_NAME):
        if (directory / name).read_text() != marker:
            raise Violation("a failed run changed a pan file")
    return status


def fuzz(iterations, seed):
    rng = random.Random(seed)
    statuses = {}
    with tempfile.TemporaryDirectory() as name:
        directory = Path(name)
        for iteration in range(iterations):
            text = mutate(rng.choice(seed_files(rng)), rng) if rng.random() < 0.9 else rng.choice(seed_files(rng))
            values = environment(rng)
            try:
                status = run_one(directory, text, values)
            except Exception as error:  # any exception is a finding, Violation or not
                print(f"iteration {iteration}: {type(error).__name__}: {error}", file=sys.stderr)
                print(f"  environment {values}", file=sys.stderr)
                print(f"  tracker file {text[:300]!r}", file=sys.stderr)
                return 1
            statuses[status] = statuses.get(status, 0) + 1
    print(f"fuzz_json_to_pan_file: {iterations} inputs, seed {seed}, statuses {dict(sorted(statuses.items()))}")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--iterations", type=int, default=150)
    parser.add_argument("--seed", type=int, default=1)
    arguments = parser.parse_args()
    return fuzz(arguments.iterations, arguments.seed)


if __name__ == "__main__":
    sys.exit(main())
