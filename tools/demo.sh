#!/usr/bin/env bash
# The main job on the built-in sample scene. Sets up and builds scenecast, renders a sample panorama with
# its ground truth, writes the tracker file the motion tracker would write for it, and runs scenecast in
# ./demo, where the converter src/panning/json_to_pan_file.py resolves. Prints where the panned video is.
#
# usage: tools/demo.sh   (SAMPLE_FRAMES, SAMPLE_WIDTH, SAMPLE_HEIGHT, SAMPLE_SEED change the scene)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash tools/setup.sh
mkdir -p build
echo "demo: building scenecast (log in build/build.log)"
if ! bash tools/build.sh >build/build.log 2>&1; then
  tail -n 30 build/build.log >&2
  echo "demo: the build failed; the whole log is build/build.log" >&2
  exit 1
fi

demo="$root/demo"
frames="${SAMPLE_FRAMES:-300}"
width="${SAMPLE_WIDTH:-1920}"
height="${SAMPLE_HEIGHT:-1080}"
seed="${SAMPLE_SEED:-1}"

echo "demo: rendering a ${width}x${height} sample panorama of $frames frames into $demo/sample"
rm -rf "$demo"
mkdir -p "$demo/src"
build/tools/sample/scenecast-sample --out "$demo/sample" --width "$width" --height "$height" \
  --frames "$frames" --seed "$seed" --cameras 0 >/dev/null

# scenecast reads these fixed names from its working directory.
ln -s "$root/src/panning" "$demo/src/panning"
ln -s sample/panorama.avi "$demo/stitchedVideo.mp4"

# The tracker's line K reports what it saw in video frame K+1 (counted from 0), at the box centre x and a
# third of the way down the box; a video of N frames gives lines 2 to N-2.
python3 - "$demo/sample/truth.json" "$demo/tracking_output.txt" <<'PY'
import json
import sys

truth_file, tracker_file = sys.argv[1], sys.argv[2]
with open(truth_file, encoding="utf-8") as f:
    truth = json.load(f)
subject = {entry["frame"]: entry["subject"] for entry in truth["truth"]}
lines = []
for k in range(2, truth["frames"] - 1):
    seen = subject.get(k + 1)
    lines.append(f"{k} {int(seen['trackerX'])} {int(seen['trackerY'])}\n" if seen else f"{k} - -\n")
with open(tracker_file, "w", encoding="utf-8") as f:
    f.writelines(lines)
PY

echo "demo: running scenecast in $demo (its messages go to $demo/scenecast.log)"
(cd "$demo" && "$root/build/src/scenecast" >scenecast.log)

if [ ! -s "$demo/outputVideo.avi" ]; then
  echo "demo: scenecast wrote no video; see $demo/scenecast.log" >&2
  exit 1
fi
pans=$(grep -c "frame_start" "$demo/panDataPointsOut.yaml" || true)
echo "demo: $pans pans made; the panned 800x600 video is $demo/outputVideo.avi"
