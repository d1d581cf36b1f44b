"""What the stitching benchmarks share: finding the built programs, running a child and measuring it,
rendering the sample scene, and running scenecast-stitch and the decode+encode floor on it."""
import os
import re
import shutil
import subprocess
import sys
import threading
import time

QUIET_ENV = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8", "QT_QPA_PLATFORM": "offscreen"}


def program(build, name):
    """The path of a built program under the build directory (or on PATH); exits when there is none."""
    for folder in ("tools", "tools/sample", "bench/stitching", "."):
        path = os.path.join(build, folder, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    found = shutil.which(name)
    if not found:
        sys.exit(f"{name} not found under {build}: build it first")
    return found


# An output video holds its first frame once it has grown past its header and one intra-coded frame's worth.
FIRST_FRAME_BYTES = 64 * 1024


def keep_on_cores(pid, cores):
    """Puts every thread of process pid back on `cores` when its main thread has left them. Some machines'
    supervisors widen the affinity of every task now and then (back to the whole cpuset); a pin set once at
    the start would then hold only for the first seconds and the benchmark would measure more cores than it
    says."""
    try:
        if os.sched_getaffinity(pid) == cores:
            return
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                os.sched_setaffinity(int(task), cores)
            except OSError:
                pass  # the thread ended meanwhile
    except OSError:
        pass  # the process ended meanwhile


class Child:
    """One finished child process: its output, wall time, peak resident memory, the cores it kept busy and,
    when asked to watch a file, the seconds until that file first held a frame (None if it never did)."""

    def __init__(self, command, cwd, extra_env=None, cores=None, watch=None):
        env = dict(os.environ, **QUIET_ENV, **(extra_env or {}))
        pin = (lambda: os.sched_setaffinity(0, cores)) if cores else None
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                   text=True, preexec_fn=pin)
        chunks = []
        reader = threading.Thread(target=lambda: chunks.append(process.stdout.read()))
        reader.start()
        self.first_frame = None
        while reader.is_alive():
            if cores:
                keep_on_cores(process.pid, cores)
            if (watch and self.first_frame is None and os.path.exists(watch)
                    and os.path.getsize(watch) >= FIRST_FRAME_BYTES):
                self.first_frame = time.monotonic() - started
            reader.join(0.005)
        self.output = "".join(chunks)
        _, status, usage = os.wait4(process.pid, 0)
        self.seconds = time.monotonic() - started
        self.returncode = os.waitstatus_to_exitcode(status)
        self.peak_mib = usage.ru_maxrss / 1024.0  # ru_maxrss is in KiB on Linux
        self.busy = (usage.ru_utime + usage.ru_stime) / self.seconds
        self.name = os.path.basename(command[0])

    def check(self):
        if self.returncode != 0:
            sys.exit(f"{self.name} failed with exit code {self.returncode}:\n{self.output[-2000:]}")
        return self


def render_scene(build, directory, frames):
    """Three 1280x720 cameras at 25 fps with 30% overlap; returns their paths."""
    Child([program(build, "scenecast-sample"), "--out", directory, "--width", "3072", "--height", "800",
           "--cameras", "3", "--camera-width", "1280", "--camera-height", "720", "--overlap", "0.3",
           "--frames", str(frames), "--fps", "25", "--no-panorama"], directory).check()
    return [os.path.join(directory, f"camera{i}.avi") for i in (1, 2, 3)]


def run_stitch(build, work, inputs, ini_lines, extra_env=None, cores=None):
    """scenecast-stitch in work with a stitching.ini of ini_lines: what it reports and what it cost."""
    with open(os.path.join(work, "stitching.ini"), "w") as ini:
        ini.write("".join(line + "\n" for line in ini_lines))
    child = Child([program(build, "scenecast-stitch")] + inputs, work, extra_env, cores,
                  watch=os.path.join(work, "stitchedVideo.mpeg")).check()
    took = re.search(r"Stitching took ([0-9.]+) seconds", child.output)
    progress = re.findall(r"Stitching progress: (\d+) /", child.output)
    size = re.search(r"Width = (\d+) Height = (\d+)", child.output)
    if not (took and progress and size):
        sys.exit("scenecast-stitch did not report its duration, progress or size:\n" + child.output[-2000:])
    # Everything read between two join-and-writes is held until the second one: the largest step between
    # progress lines is the most frame sets (frames and panoramas) the run had in flight at once.
    written = [0] + [int(p) for p in progress]
    return {
        "size": (int(size.group(1)), int(size.group(2))),
        "frames": written[-1],
        "run": float(took.group(1)),
        "in_flight": max(b - a for a, b in zip(written, written[1:])),
        "child": child,
    }


def run_floor(build, work, inputs, size, frames, cores=None):
    """Decoding the inputs and encoding panorama-sized frames with the same codec, nothing in between."""
    return Child([program(build, "scenecast-compare-floor"), "--size", f"{size[0]}x{size[1]}", "--frames",
                  str(frames), "--out", os.path.join(work, "floor.mpeg")] + inputs, work, cores=cores).check()
