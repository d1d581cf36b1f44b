#!/usr/bin/env bash
# The whole job on the built-in sample scene, as a user runs it on their own recordings: sets up and builds
# scenecast, renders three overlapping sample camera videos into ./demo/sample and runs scenecast-run on
# them into ./demo/out, which stitches, tracks, pans, draws the pictures and prints the summary.
#
# usage: tools/demo.sh
#   SAMPLE_FRAMES (150), CAMERA_WIDTH (960), CAMERA_HEIGHT (540), SAMPLE_SEED (1) change the scene;
#   SAMPLE_SUBJECT ("--subject walker --subject-area 4 --subject-speed 300 --path back-and-forth --water
#   --foliage": a person taking 4% of the panorama by a lake, scenecast-sample's options) changes what
#   moves, TRACK_DETECTOR (scenecast-track's default, background) how it is found; a stitching.ini in the
#   repository root, if there is one, is used for the stitching.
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
export OPENCV_LOG_LEVEL=ERROR OPENCV_FFMPEG_LOGLEVEL=-8

echo "demo: rendering 3 sample cameras of ${camera_width}x${camera_height}, $frames frames, into $demo/sample"
rm -rf "$demo"
mkdir -p "$demo"
# $subject is a list of options: split into words on purpose.
# shellcheck disable=SC2086
if ! build/tools/scenecast-sample --out "$demo/sample" --cameras 3 --camera-width "$camera_width" \
  --camera-height "$camera_height" --width $((camera_width * 12 / 5)) --height $((camera_height * 6 / 5)) \
  --frames "$frames" --seed "$seed" $subject --no-panorama >"$demo/sample.log" 2>&1; then
  echo "demo: rendering failed; see $demo/sample.log" >&2
  exit 1
fi

job=(build/tools/scenecast-run "$demo/sample/camera1.avi" "$demo/sample/camera2.avi" "$demo/sample/camera3.avi"
  --out "$demo/out")
if [ -n "${TRACK_DETECTOR:-}" ]; then job+=(--detector "$TRACK_DETECTOR"); fi
echo "demo: ${job[*]}"
"${job[@]}"
echo "demo: the pictures of the job: $demo/out/preview.png, $demo/out/path.png, $demo/out/contact.png"
