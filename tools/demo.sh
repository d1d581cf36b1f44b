#!/usr/bin/env bash
# The main job, the whole pipeline on the built-in sample scene: sets up and builds scenecast, renders three
# overlapping sample camera videos, stitches them into a panorama (scenecast-stitch), tracks the movement in
# it (scenecast-track), offers the panorama to the panning stage under the name it reads, runs scenecast in
# ./demo and prints a summary. Every program's messages go to a log beside its output in ./demo.
#
# usage: tools/demo.sh
#   SAMPLE_FRAMES (150), CAMERA_WIDTH (960), CAMERA_HEIGHT (540), SAMPLE_SEED (1) change the scene;
#   SAMPLE_SUBJECT ("--subject walker --subject-area 4 --subject-speed 300 --path back-and-forth --water
#   --foliage": a person taking 4% of the panorama by a lake, scenecast-sample's options) changes what
#   moves, TRACK_DETECTOR (background) how it is found; a stitching.ini in the repository root, if there is
#   one, is used for the stitching run.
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
frames="${SAMPLE_FRAMES:-150}"
camera_width="${CAMERA_WIDTH:-960}"
camera_height="${CAMERA_HEIGHT:-540}"
seed="${SAMPLE_SEED:-1}"
subject="${SAMPLE_SUBJECT:---subject walker --subject-area 4 --subject-speed 300 --path back-and-forth --water --foliage}"
detector="${TRACK_DETECTOR:-background}"
export OPENCV_LOG_LEVEL=ERROR OPENCV_FFMPEG_LOGLEVEL=-8 QT_QPA_PLATFORM=offscreen

fail() {
  echo "demo: $1; see $2" >&2
  exit 1
}

echo "demo: rendering 3 sample cameras of ${camera_width}x${camera_height}, $frames frames, into $demo/sample"
rm -rf "$demo"
mkdir -p "$demo/src"
# $subject is a list of options: split into words on purpose.
# shellcheck disable=SC2086
build/tools/sample/scenecast-sample --out "$demo/sample" --cameras 3 --camera-width "$camera_width" \
  --camera-height "$camera_height" --width $((camera_width * 12 / 5)) --height $((camera_height * 6 / 5)) \
  --frames "$frames" --seed "$seed" $subject --no-panorama >"$demo/sample.log" ||
  fail "rendering failed" "$demo/sample.log"
if [ -f "$root/stitching.ini" ]; then cp "$root/stitching.ini" "$demo/stitching.ini"; fi

echo "demo: stitching the cameras into $demo/stitchedVideo.mpeg"
(cd "$demo" && "$root/build/tools/scenecast-stitch" sample/camera1.avi sample/camera2.avi sample/camera3.avi \
  >stitch.log 2>stitch.err) || fail "stitching failed" "$demo/stitch.log"

echo "demo: tracking movement in the panorama ($detector detector)"
(cd "$demo" && "$root/build/tools/scenecast-track" stitchedVideo.mpeg --detector "$detector" >track.log 2>&1) ||
  fail "tracking failed" "$demo/track.log"

# The panning stage reads stitchedVideo.mp4 and finds its converter under src/panning; nothing renames the
# stitching stage's stitchedVideo.mpeg, so the demo links it.
ln -s "$root/src/panning" "$demo/src/panning"
ln -s stitchedVideo.mpeg "$demo/stitchedVideo.mp4"

echo "demo: running scenecast in $demo"
(cd "$demo" && "$root/build/src/scenecast" >scenecast.log 2>&1) || true
[ -s "$demo/outputVideo.avi" ] || fail "scenecast wrote no video" "$demo/scenecast.log"

stitched=$(sed -n 's/^Stitching progress: \([0-9]*\) .*/\1/p' "$demo/stitch.log" | tail -n 1)
panorama=$(sed -n 's/^Output frame resolution: Width = \([0-9]*\) Height = \([0-9]*\) .*/\1x\2/p' "$demo/stitch.log")
tracked=$(wc -l <"$demo/tracking_output.txt")
detections=$(grep -vc ' - -$' "$demo/tracking_output.txt" || true)
pans=$(grep -c "frame_start" "$demo/panDataPointsOut.yaml" || true)
echo "demo: summary"
echo "  frame sets stitched: ${stitched:-0} (panorama ${panorama:-unknown}) -> $demo/stitchedVideo.mpeg"
echo "  frames with movement: $detections of $tracked tracked -> $demo/tracking_output.txt"
echo "  pans: $pans -> $demo/panDataPointsOut.yaml, $demo/initialROIDataOpenCV.yaml"
echo "  panned 800x600 video: $demo/outputVideo.avi"
echo "  logs: $demo/{sample,stitch,track,scenecast}.log"
