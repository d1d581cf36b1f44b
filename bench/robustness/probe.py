#!/usr/bin/env python3
"""Robustness probe: runs scenecast-stitch, scenecast-track and scenecast-pan on damaged, unusual and hostile
inputs, settings and surroundings (outputs deleted or linked elsewhere, a full disk, a killed run, an early
signal), and prints one line per case: the case, the exit status and whether the outcome is right.

    python3 bench/robustness/probe.py [--build build] [--only NAME ...] [--heavy] [--keep DIR]

A case is right when the program does what a user may rely on: a failure is reported as one (never exit 0
with a missing or wrong file), the previous result survives a failed run, a camera that is out of step or
changes its frames is named, and the messages say what is really in the files. --heavy adds the memory
budget at 4 x 1920x1080. Run as root for the full-disk cases (they mount a small tmpfs); without root they
are skipped. Under a sanitizer build (--build build-sanitize) any sanitizer report makes a case wrong.
Exit status 1 when a case is wrong (a probe error counts as wrong).
"""
import argparse
import glob
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

QUIET = {"OPENCV_LOG_LEVEL": "ERROR", "OPENCV_FFMPEG_LOGLEVEL": "-8", "QT_QPA_PLATFORM": "offscreen",
         "ASAN_OPTIONS": "detect_leaks=0:allocator_may_return_null=1", "UBSAN_OPTIONS": "print_stacktrace=1"}
CASE_SECONDS = 120


class Probe:
    def __init__(self, build, work):
        self.build = os.path.abspath(build)
        self.work = work
        self.fixtures = os.path.join(work, "fixtures")
        os.makedirs(self.fixtures, exist_ok=True)

    def program(self, name):
        for folder in ("tools", "tools/sample", "."):
            path = os.path.join(self.build, folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK):
                return path
        sys.exit(f"{name} not found under {self.build}")

    # --- running ---------------------------------------------------------------------------------------

    def start(self, name, arguments, cwd, env=None):
        return subprocess.Popen([self.program(name)] + arguments, cwd=cwd, env={**os.environ, **QUIET, **(env or {})},
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")

    def run(self, name, arguments, cwd, env=None, during=None):
        """Runs a program; `during(process)` acts on it while it runs. Returns (status, out, err, peak MiB)."""
        process = self.start(name, arguments, cwd, env)
        if during:
            during(process)
        try:
            out, err = process.communicate(timeout=CASE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            return "hang", out, err, 0
        return process.returncode, out, err, 0

    def timed(self, name, arguments, cwd, env=None):
        """As run, measured by /usr/bin/time -v (peak resident memory in MiB)."""
        command = ["/usr/bin/time", "-v", self.program(name)] + arguments
        done = subprocess.run(command, cwd=cwd, env={**os.environ, **QUIET, **(env or {})}, capture_output=True,
                              text=True, errors="replace", timeout=CASE_SECONDS * 5)
        peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        return done.returncode, done.stdout, done.stderr, int(peak.group(1)) / 1024 if peak else 0

    # --- fixtures ----------------------------------------------------------------------------------------

    def fixture(self, name, make):
        path = os.path.join(self.fixtures, name)
        if not os.path.exists(path):
            os.makedirs(path)
            try:
                make(path)
            except BaseException:
                shutil.rmtree(path, ignore_errors=True)
                raise
        return path

    def sample(self, name, *options):
        def make(path):
            subprocess.run([self.program("scenecast-sample"), "--out", path, "-q"] + list(options), check=True,
                           env={**os.environ, **QUIET}, stdout=subprocess.DEVNULL)
        return self.fixture(name, make)

    def cameras(self, frames=40):
        return self.sample(f"cams{frames}", "--frames", str(frames), "--no-panorama")

    def ffmpeg(self, *arguments):
        subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(arguments), check=True)

    def case_dir(self, name):
        path = os.path.join(self.work, "cases", name)
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        return path

    def camera_paths(self, folder, count=3):
        return [os.path.join(folder, f"camera{k}.avi") for k in range(1, count + 1)]

    def variant(self, name, make):
        """Camera 2 of the 40-frame cameras, remade by make(source, target); returns the three paths."""
        base = self.cameras()
        def build(path):
            make(os.path.join(base, "camera2.avi"), os.path.join(path, "camera2" + ext))
        ext = ".mkv" if name in ("vfr", "gap") else ".avi"
        folder = self.fixture("camera2-" + name, build)
        return [os.path.join(base, "camera1.avi"), os.path.join(folder, "camera2" + ext),
                os.path.join(base, "camera3.avi")]

    def frames_in(self, video):
        """Frames ffprobe decodes from a video, 0 when it decodes none."""
        done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "csv=p=0", video], capture_output=True, text=True)
        try:
            return int(done.stdout.strip().split(",")[0])
        except ValueError:
            return 0


def marker(path, text="previous result\n"):
    with open(path, "w") as f:
        f.write(text)


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return None


def hidden_partials(folder):
    return [name for name in os.listdir(folder) if name.startswith(".") and "partial" in name]


def sanitizer_report(err):
    return "runtime error:" in err or "AddressSanitizer" in err or "LeakSanitizer" in err


def settings_file(folder, name, text, binary=False):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(text if binary else text.encode())


def wait_for(process, test, seconds=30):
    """Waits until test() holds while the process runs; False when it ends first or the time runs out."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and process.poll() is None:
        if test():
            return True
        time.sleep(0.01)
    return False


# --- the cases -------------------------------------------------------------------------------------------
# Each returns (exit status, right?, note).

def stitch_in(probe, folder, videos, env=None, during=None):
    return probe.run("scenecast-stitch", videos, folder, env, during)


def budget_unmeetable(probe):
    folder = probe.case_dir("budget-1MB")
    status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(probe.cameras()), {"SCENECAST_MEMORY_BUDGET_MB": "1"})
    said = re.search(r"budget", err, re.I) is not None
    return status, status == 0 and said, "says the budget cannot be met" if said else "silent about a 1 MB budget"


def budget_peak(label, cameras, budget, size, panorama):
    def run(probe):
        folder = probe.case_dir(f"budget-{label}-{budget}")
        width, height = size
        cams = probe.sample(f"cams-{label}", "--frames", "90", "--camera-width", str(width), "--camera-height",
                            str(height), "--cameras", str(cameras), "--width", str(panorama[0]), "--height",
                            str(panorama[1]), "--no-panorama")
        status, out, err, peak = probe.timed("scenecast-stitch", ["--verbose"] + probe.camera_paths(cams, cameras), folder,
                                             {"SCENECAST_MEMORY_BUDGET_MB": str(budget)})
        frame_set = cameras * width * height * 3 / 2**20
        workers = re.search(r"(\d+) compose workers?", err)
        count = int(workers.group(1)) if workers else os.cpu_count() - 1
        limit = budget + count * frame_set
        said = "cannot be met" in err
        return status, status == 0 and peak <= limit, (f"peak {peak:.0f} MiB, limit {limit:.0f} (workers {count})"
                                                       + ("; said the budget cannot be met" if said else ""))
    return run


def failure_keeps_previous_full_disk(probe):
    if os.geteuid() != 0:
        return "skip", True, "needs root for a tmpfs"
    folder = probe.case_dir("full-disk")
    mount = os.path.join(folder, "disk")
    os.makedirs(mount)
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=150k", "tmpfs", mount], check=True)
    try:
        marker(os.path.join(mount, "stitchedVideo.mpeg"))
        marker(os.path.join(mount, "stitchedVideo.layout.json"), "{}\n")
        status, out, err, _ = stitch_in(probe, mount, probe.camera_paths(probe.cameras()))
        kept = read(os.path.join(mount, "stitchedVideo.mpeg")) == "previous result\n"
        layout = read(os.path.join(mount, "stitchedVideo.layout.json")) == "{}\n"
        said = re.search(r"(\d+) frame sets? (?:were )?written", out + err)
        decoded = probe.frames_in(os.path.join(mount, "stitchedVideo.mpeg")) if not kept else 0
        count_right = said is None or kept and "written to stitchedVideo.mpeg" not in out + err or \
            (said and int(said.group(1)) == decoded)
        leftovers = hidden_partials(mount)
        right = status not in (0, "hang") and kept and layout and count_right and not leftovers
        note = (f"previous panorama {'kept' if kept else 'lost'}, layout {'kept' if layout else 'lost'}; "
                f"said {said.group(1) if said else '-'}, file decodes {decoded}" + (f"; left {leftovers}" if leftovers else ""))
        return status, right, note
    finally:
        subprocess.run(["umount", mount])


def failure_keeps_previous_encoder(probe):
    folder = probe.case_dir("encoder-refuses")
    cams = probe.sample("cams-huge", "--frames", "3", "--camera-width", "3840", "--camera-height", "2880",
                        "--width", "8192", "--height", "3200", "--no-panorama")
    marker(os.path.join(folder, "stitchedVideo.mpeg"))
    marker(os.path.join(folder, "stitchedVideo.layout.json"), "{}\n")
    status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(cams))
    kept = read(os.path.join(folder, "stitchedVideo.mpeg")) == "previous result\n"
    layout = read(os.path.join(folder, "stitchedVideo.layout.json")) == "{}\n"
    if status == 0:
        return status, probe.frames_in(os.path.join(folder, "stitchedVideo.mpeg")) == 3, "written"
    return status, kept and layout, f"previous panorama {'kept' if kept else 'lost'}, layout {'kept' if layout else 'lost'}"


def symlinked_output(probe):
    folder = probe.case_dir("symlink-output")
    target = os.path.join(folder, "elsewhere.bin")
    marker(target, "not a panorama\n")
    os.symlink(target, os.path.join(folder, "stitchedVideo.mpeg"))
    status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(probe.cameras()))
    untouched = read(target) == "not a panorama\n"
    replaced = not os.path.islink(os.path.join(folder, "stitchedVideo.mpeg"))
    return status, status == 0 and untouched and replaced, f"target {'untouched' if untouched else 'overwritten'}, " \
        f"link {'replaced' if replaced else 'followed'}"


def deleted_during(program, what):
    """The output (and anything hidden beside it) or its whole directory removed once the run has begun."""
    def case(probe):
        root = probe.case_dir(f"{program}-deleted-{what}")
        folder = os.path.join(root, "out")
        os.makedirs(folder)
        if program == "scenecast-stitch":
            videos = probe.camera_paths(probe.cameras(300))
            arguments, output, begun = videos, "stitchedVideo.mpeg", "Stitched Video Properties"
            expected = 300
        elif program == "scenecast-track":
            pano = probe.sample("pano300", "--frames", "300", "--cameras", "0", "--width", "1280", "--height", "720")
            arguments, output, begun = [os.path.join(pano, "panorama.avi"), "--progress"], "tracking_output.txt", "Tracking"
            expected = None
        else:
            pano, tracker = pan_fixture(probe, 300)
            arguments = [os.path.join(pano, "panorama.avi"), "outputVideo.avi", tracker, "--progress"]
            output, begun, expected = "outputVideo.avi", "Writing the pan", 300
        process = probe.start(program, arguments, folder)
        seen = []

        def begun_or_partial():
            return any(name.startswith(".") for name in os.listdir(folder)) or os.path.exists(os.path.join(folder, output))

        if not wait_for(process, begun_or_partial, 60):
            process.kill()
            process.communicate()
            return "-", False, "the run never began writing"
        time.sleep(0.3)
        if what == "file":
            for name in os.listdir(folder):
                if name == output or name.startswith("."):
                    os.remove(os.path.join(folder, name))
                    seen.append(name)
        else:
            shutil.rmtree(folder)
        try:
            out, err = process.communicate(timeout=CASE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            return "hang", False, "did not end"
        status = process.returncode
        path = os.path.join(folder, output)
        if status == 0:
            present = os.path.exists(path)
            whole = present and (expected is None or probe.frames_in(path) == expected)
            return status, whole, "exit 0 " + ("with a whole output" if whole else "but the output is missing or cut")
        return status, True, "reported as a failure"
    return case


def pan_fixture(probe, frames):
    pano = probe.sample(f"pan-input{frames}", "--frames", str(frames), "--cameras", "0", "--width", "1280", "--height", "720")
    tracker = os.path.join(pano, "tracking_output.txt")
    if not os.path.exists(tracker):
        probe.run("scenecast-track", ["panorama.avi"], pano)
    return pano, tracker


def stitch_judged(probe, name, videos, expect_status, named, frames=None, ini=None):
    folder = probe.case_dir(name)
    if ini:
        settings_file(folder, "stitching.ini", ini)
    status, out, err, _ = stitch_in(probe, folder, videos)
    text = out + err
    named_ok = all(re.search(pattern, text) for pattern in named)
    decoded = probe.frames_in(os.path.join(folder, "stitchedVideo.mpeg")) if os.path.exists(
        os.path.join(folder, "stitchedVideo.mpeg")) else 0
    frames_ok = frames is None or decoded == frames
    right = status == expect_status and named_ok and frames_ok and not sanitizer_report(err)
    lines = [line for line in err.splitlines() if "camera2" in line or "frame" in line.lower()][:1]
    return status, right, f"{decoded} frame sets; " + (lines[0][:110] if lines else "no line names the camera")


def size_change(probe):
    def make(source, target):
        work = os.path.dirname(target)
        first, second = os.path.join(work, "a.avi"), os.path.join(work, "b.avi")
        probe.ffmpeg("-i", source, "-frames:v", "20", "-c:v", "mjpeg", "-q:v", "3", first)
        probe.ffmpeg("-i", source, "-vf", r"select=gte(n\,20),setpts=N/25/TB,scale=160:240", "-c:v", "mjpeg",
                     "-q:v", "3", second)
        listing = os.path.join(work, "list.txt")
        with open(listing, "w") as f:
            f.write("file a.avi\nfile b.avi\n")
        probe.ffmpeg("-f", "concat", "-i", listing, "-c", "copy", target)
    videos = probe.variant("sizechange", make)
    return stitch_judged(probe, "size-change", videos, 3, [r"camera2\.avi.*frame 2[01]\b.*160x240|camera2\.avi.*160x240"])


def vfr_camera(probe):
    # Frames 10, 11 and every ninth from 20 on are missing; the others keep their times.
    def make(source, target):
        probe.ffmpeg("-i", source, "-vf", r"select=not(eq(n\,10)+eq(n\,11)+gte(n\,20)*not(mod(n\,9)))",
                     "-fps_mode", "passthrough", "-c:v", "mjpeg", "-q:v", "3", target)
    videos = probe.variant("vfr", make)
    return stitch_judged(probe, "vfr-camera", videos, 3, [r"camera2\.mkv[^\n]*frame"], frames=40)


def damaged_middle(probe):
    # Two frames in the middle of an MPEG-4 camera overwritten: the decoder drops them.
    def make(source, target):
        clean = os.path.join(os.path.dirname(target), "clean.avi")
        probe.ffmpeg("-i", source, "-c:v", "mpeg4", "-q:v", "4", "-g", "12", clean)
        packets = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_packets",
                                             "-of", "json", clean], capture_output=True, text=True).stdout)["packets"]
        data = bytearray(open(clean, "rb").read())
        for k in (15, 16):
            start, size = int(packets[k]["pos"]) + 8, int(packets[k]["size"])
            data[start + 4:start + size - 4] = b"\xff" * (size - 8)
        open(target, "wb").write(data)
    videos = probe.variant("damaged", make)
    return stitch_judged(probe, "damaged-middle", videos, 3, [r"camera2\.avi[^\n]*frame (sets? )?1[5-7]\b"], frames=40)


def black_start(probe):
    base = probe.cameras()
    def make(path):
        for k in (1, 2, 3):
            probe.ffmpeg("-i", os.path.join(base, f"camera{k}.avi"), "-vf",
                         r"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='lt(n\,5)'", "-c:v", "mjpeg",
                         "-q:v", "2", os.path.join(path, f"camera{k}.avi"))
    folder = probe.fixture("black-start", make)
    return stitch_judged(probe, "black-start", probe.camera_paths(folder), 0, [r"[Cc]alibrat\w* on frame set \d+|frame set 6"], frames=40)


def black_at_recalibration(probe):
    def make(source, target):
        probe.ffmpeg("-i", source, "-vf", r"drawbox=x=0:y=0:w=iw:h=ih:color=black:t=fill:enable='between(n\,25\,29)'",
                     "-c:v", "mjpeg", "-q:v", "2", target)
    videos = probe.variant("black25", make)
    return stitch_judged(probe, "black-at-recalibration", videos, 0, [r"Recalibration at frame set 26"], frames=40,
                         ini="RedoStitching = 1\n")


def degenerate(name):
    def case(probe):
        base = probe.cameras()
        cams = probe.camera_paths(base)
        if name == "same-camera-thrice":
            # One camera's view three times, coded apart so that the files differ.
            def make(path):
                for quality in (2, 3, 4):
                    probe.ffmpeg("-i", cams[0], "-c:v", "mjpeg", "-q:v", str(quality), os.path.join(path, f"view{quality}.avi"))
            folder = probe.fixture("same-view", make)
            videos = [os.path.join(folder, f"view{quality}.avi") for quality in (2, 3, 4)]
        elif name == "png-as-camera":
            def make(path):
                probe.ffmpeg("-i", cams[1], "-frames:v", "1", "-f", "image2", "-c:v", "png", os.path.join(path, "camera2.avi"))
            videos = [cams[0], os.path.join(probe.fixture("png-camera", make), "camera2.avi"), cams[2]]
        else:
            def make(path):
                mp4 = os.path.join(path, "plain.mp4")
                probe.ffmpeg("-i", cams[1], "-c:v", "mpeg4", "-q:v", "3", mp4)
                probe.ffmpeg("-i", mp4, "-c", "copy", "-metadata:s:v:0", "rotate=90", os.path.join(path, "camera2.mp4"))
            videos = [cams[0], os.path.join(probe.fixture("rotated-camera", make), "camera2.mp4"), cams[2]]
        folder = probe.case_dir(name)
        status, out, err, _ = stitch_in(probe, folder, videos)
        size = re.search(r"Width = (-?\d+) Height = (-?\d+)", out)
        absurd = size and not (0 < int(size.group(1)) < 20000 and 0 < int(size.group(2)) < 20000)
        absurd = absurd or re.search(r"-\d{6,}x|\d{7,}x\d|x\d{7,}", out + err)
        sanitized = sanitizer_report(err)
        right = status not in ("hang",) and not absurd and not sanitized and (status in (1, 3) or status == 0)
        note = "sanitizer report" if sanitized else ("absurd size" if absurd else
                                                      (out + err).strip().splitlines()[-1][:100])
        return status, right, note
    return case


def stitch_settings(name, text, wanted, unwanted):
    def case(probe):
        folder = probe.case_dir(name)
        settings_file(folder, "stitching.ini", text, binary=True)
        status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(probe.cameras()))
        text_out = out + err
        right = all(w in text_out for w in wanted) and not any(u in text_out for u in unwanted) and "\r" not in text_out
        shown = [line for line in out.splitlines() if "Redo" in line or "Blend" in line or "Unknown" in line]
        return status, right, "; ".join(shown)[:110].replace("\r", "\\r")
    return case


def track_in(probe, folder, arguments, env=None):
    pano = probe.sample("pano40", "--frames", "40", "--cameras", "0")
    return probe.run("scenecast-track", [os.path.join(pano, "panorama.avi")] + arguments, folder, env)


def track_settings(name, text, wanted, unwanted, arguments=(), directory=False):
    def case(probe):
        folder = probe.case_dir(name)
        if directory:
            os.makedirs(os.path.join(folder, "tracking.ini"))
        else:
            settings_file(folder, "tracking.ini", text, binary=True)
        status, out, err, _ = track_in(probe, folder, list(arguments))
        both = out + err
        right = all(re.search(w, both) for w in wanted) and not any(u in both for u in unwanted) and "\r" not in both
        lines = [line for line in err.splitlines() if "Area" in line or "tracking.ini" in line or "Unknown" in line]
        return status, right, "; ".join(lines)[:110].replace("\r", "\\r") or "nothing said"
    return case


def track_errors_on_stderr(probe):
    folder = probe.case_dir("track-errors-stdout")
    status, out, err, _ = track_in(probe, folder, ["--output", os.path.join(folder, "missing", "lines.txt")])
    status2, out2, err2, _ = track_in(probe, folder, ["--show"], {"QT_QPA_PLATFORM": "xcb", "DISPLAY": ""})
    on_stdout = [line for line in (out + out2).splitlines() if re.search(r"[Cc]annot|[Ff]ailed|error", line)
                 and line != "Failed to load video"]
    right = status == 1 and status2 == 1 and not on_stdout
    return f"{status}/{status2}", right, "; ".join(on_stdout)[:110] or "errors on standard error"


def stale_partials(probe):
    folder = probe.case_dir("stale-partials")
    pano, tracker = pan_fixture(probe, 300)
    runs = [("scenecast-stitch", probe.camera_paths(probe.cameras(300))),
            ("scenecast-track", [os.path.join(pano, "panorama.avi")]),
            ("scenecast-pan", [os.path.join(pano, "panorama.avi"), "outputVideo.avi", tracker])]
    for program, arguments in runs:
        process = probe.start(program, arguments, folder)
        wait_for(process, lambda: bool(hidden_partials(folder)), 60)
        time.sleep(0.2)
        process.kill()
        process.communicate()
    left_by_kill = hidden_partials(folder)
    short = probe.cameras()
    quick = [("scenecast-stitch", probe.camera_paths(short)),
             ("scenecast-track", [os.path.join(probe.sample("pano40", "--frames", "40", "--cameras", "0"), "panorama.avi")]),
             ("scenecast-pan", [os.path.join(pan_fixture(probe, 40)[0], "panorama.avi"), "outputVideo.avi",
                                pan_fixture(probe, 40)[1]])]
    statuses = []
    for program, arguments in quick:
        statuses.append(str(probe.run(program, arguments, folder)[0]))
    left = hidden_partials(folder)
    return "/".join(statuses), bool(left_by_kill) and not left, \
        f"{len(left_by_kill)} left by the killed runs, {len(left)} after the next runs"


def length_int_max(probe):
    folder = probe.case_dir("length-int-max")
    settings_file(folder, "stitching.ini", "LengthOfVideo = 2147483647\n")
    status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(probe.cameras()))
    progress = [line for line in out.splitlines() if line.startswith("Stitching progress")]
    right = status in (0, 3) and progress and progress[-1].endswith("100.00%")
    return status, bool(right), progress[-1] if progress else "no progress line"


def early_stop(probe):
    folder = probe.case_dir("early-stop")
    marker(os.path.join(folder, "stitchedVideo.mpeg"))

    def interrupt(process):
        # As soon as the settings are read: the run has begun, nothing is composed yet.
        process.stdout.readline()
        process.send_signal(signal.SIGINT)
    status, out, err, _ = stitch_in(probe, folder, probe.camera_paths(probe.cameras(300)), during=interrupt)
    claims_none = re.search(r"0 frame sets written to stitchedVideo\.mpeg", err) is not None
    previous = read(os.path.join(folder, "stitchedVideo.mpeg")) == "previous result\n"
    wrong = claims_none and previous
    line = [line for line in err.splitlines() if "Stopped" in line or "stopped" in line]
    return status, not wrong and status in (130, -2), line[0][:110] if line else "no stop line"


def track_directory_ini(probe):
    return track_settings("tracking-ini-directory", "", [r"tracking\.ini[^\n]*(directory|cannot|not a file)"], [],
                          directory=True)(probe)


CASES = {
    "budget-1MB": budget_unmeetable,
    "full-disk": failure_keeps_previous_full_disk,
    "encoder-refuses": failure_keeps_previous_encoder,
    "symlink-output": symlinked_output,
    "stitch-output-deleted": deleted_during("scenecast-stitch", "file"),
    "stitch-directory-deleted": deleted_during("scenecast-stitch", "directory"),
    "track-output-deleted": deleted_during("scenecast-track", "file"),
    "track-directory-deleted": deleted_during("scenecast-track", "directory"),
    "pan-output-deleted": deleted_during("scenecast-pan", "file"),
    "pan-directory-deleted": deleted_during("scenecast-pan", "directory"),
    "size-change": size_change,
    "vfr-camera": vfr_camera,
    "damaged-middle": damaged_middle,
    "black-start": black_start,
    "black-at-recalibration": black_at_recalibration,
    "same-camera-thrice": degenerate("same-camera-thrice"),
    "png-as-camera": degenerate("png-as-camera"),
    "rotated-phone": degenerate("rotated-phone"),
    "redo-negative": stitch_settings("redo-negative", b"RedoStitching = -1\n", ["Invalid value for RedoStitching"], []),
    "crlf-stitching-ini": stitch_settings("crlf-stitching-ini", b"BlendType = feather\r\nRedoStitching = 0\r\n",
                                          ['BlendType set to "feather".'], ["Unknown value"]),
    "bom-stitching-ini": stitch_settings("bom-stitching-ini", b"\xef\xbb\xbfBlendType = feather\n",
                                         ['BlendType set to "feather".'], ["Unknown category"]),
    "crlf-tracking-ini": track_settings("crlf-tracking-ini", b"MinArea = 3\r\nMaxArea = 20\r\n",
                                        [r"Setting MaxArea to: 20\.$|Setting MaxArea to: 20\.\n"], ["Invalid value"]),
    "bom-tracking-ini": track_settings("bom-tracking-ini", b"\xef\xbb\xbfMinArea = 3\n",
                                       [r"Setting MinArea to: 3\."], ["Unknown category"]),
    "minarea-above-maxarea": track_settings("minarea-above-maxarea", b"MinArea = 50\nMaxArea = 10\n",
                                            [r"MinArea.*MaxArea|MaxArea.*MinArea"], []),
    "tracking-ini-directory": track_directory_ini,
    "track-errors-stdout": track_errors_on_stderr,
    "stale-partials": stale_partials,
    "length-int-max": length_int_max,
    "early-stop": early_stop,
}
HEAVY = {
    "budget-3x720p-300": budget_peak("3x720p", 3, 300, (1280, 720), (2880, 960)),
    "budget-4x1080p-300": budget_peak("4x1080p", 4, 300, (1920, 1080), (5760, 1440)),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--heavy", action="store_true")
    parser.add_argument("--keep", help="fixtures and case folders go here (kept between runs)")
    arguments = parser.parse_args()
    work = arguments.keep or tempfile.mkdtemp(prefix="scenecast-probe-")
    probe = Probe(arguments.build, work)
    cases = dict(CASES, **(HEAVY if arguments.heavy or arguments.only else {}))
    chosen = [name for name in cases if not arguments.only or name in arguments.only]
    print(f"build: {probe.build}; work: {work}")
    print(f"{'case':28} {'exit':>6}  {'outcome':7}  note")
    wrong = 0
    for name in chosen:
        try:
            status, right, note = cases[name](probe)
        except Exception as error:  # a fixture that could not be made is the probe's fault, not the program's
            status, right, note = "-", False, f"probe error: {error}"
        wrong += 0 if right else 1
        print(f"{name:28} {str(status):>6}  {'right' if right else 'WRONG':7}  {note}", flush=True)
    print(f"{len(chosen) - wrong} right, {wrong} wrong of {len(chosen)}")
    if not arguments.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
