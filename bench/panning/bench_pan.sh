#!/usr/bin/env bash
# Benchmark of the panning stage: scenecast-pan on a 1920x1080, 300-frame panorama against the floor,
# ffmpeg decoding the same input and encoding the same 800x600 crop with the same codec (MPEG-4 Visual,
# tag MP4S, in .avi) at the same bit rate. Prints the conditions, both times (best of REPEATS) and the ratio.
# The pans are planned by the converter from a tracker file of a subject walking back and forth, as in a job.
#
# usage: bench/panning/bench_pan.sh [--short] [BUILD_DIR]   (default: build; REPEATS=5, KEEP=1 keeps the
#        work dir; --short: 20 frames, once, only to show that the benchmark still runs)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
repeats="${REPEATS:-5}"
width=1920 height=1080 frames=300 fps=25
goal="(goal <= 1.25)"
if [ "${1:-}" = --short ]; then
  shift
  frames=20 repeats=1 goal="(short run: no goal judged)"
fi
build="${1:-$root/build}"
pan_program="$build/tools/scenecast-pan"
sample_program="$build/tools/sample/scenecast-sample"

[ -x "$pan_program" ] || { echo "bench: $pan_program not built; run tools/build.sh first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "bench: ffmpeg is missing; run tools/setup.sh" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/scenecast-bench-pan.XXXXXX")"
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
export OPENCV_LOG_LEVEL=ERROR OPENCV_FFMPEG_LOGLEVEL=-8

if [ -x "$sample_program" ]; then
  "$sample_program" --out "$work/sample" --width "$width" --height "$height" --frames "$frames" --fps "$fps" \
    --cameras 0 >/dev/null
  input="$work/sample/panorama.avi"
  source_name="scenecast-sample panorama"
else
  input="$work/panorama.avi"
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=${width}x${height}:rate=$fps" -frames:v "$frames" \
    -c:v mpeg4 -q:v 3 "$input"
  source_name="ffmpeg testsrc2"
fi

# The tracker's lines for frames 2 to N-2: the subject walks across most of the panorama and back, twice.
awk -v n="$frames" -v w="$width" -v h="$height" 'BEGIN {
  for (k = 2; k <= n - 2; k++) printf "%d %d %d\n", k, w / 2 + 0.4 * w * sin(k / 24), h / 2 }' \
  >"$work/tracking_output.txt"

seconds_now() { date +%s.%N; }
time_once() {  # time_once COMMAND...: wall time in seconds
  local start end
  start=$(seconds_now)
  "$@" >/dev/null 2>&1
  end=$(seconds_now)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
shorter() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

run_stage() { (cd "$work" && "$pan_program" "$input" "$work/pan.avi" "$work/tracking_output.txt"); }
# Once first, for the bit rate the floor must match; a stage that fails here stops the benchmark loudly.
if ! run_stage >"$work/stage.log" 2>&1; then
  echo "bench: scenecast-pan failed on the benchmark's input:" >&2
  tail -n 20 "$work/stage.log" >&2
  exit 1
fi
pan_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/pan.avi")
bit_rate=$(ffprobe -v error -select_streams v:0 -show_entries format=bit_rate -of csv=p=0 "$work/pan.avi")

# The window starts centred at (800, 390): the same region, held still, costs the same to cut and encode.
run_floor() {
  ffmpeg -y -loglevel error -i "$input" -vf "crop=800:600:400:90" -c:v mpeg4 -vtag MP4S -b:v "$bit_rate" \
    "$work/floor.avi"
}

# The converter as the stage starts it (its own pan files go to the work directory): its share of the time.
run_converter() {
  (cd "$work" && SCENECAST_FPS="$fps" SCENECAST_PANORAMA_SIZE="${width}x${height}" \
    python "$root/src/panning/json_to_pan_file.py" "$work/tracking_output.txt")
}

# Alternating runs, best of each, so that load from elsewhere on the machine hits both alike.
pan_time="" floor_time="" converter_time=""
for _ in $(seq "$repeats"); do
  pan_time=$(shorter "$(time_once run_stage)" "$pan_time")
  floor_time=$(shorter "$(time_once run_floor)" "$floor_time")
  converter_time=$(shorter "$(time_once run_converter)" "$converter_time")
done

echo "conditions: $(nproc) cores, input $source_name ${width}x${height}, $frames frames at $fps fps" \
  "($(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$input")), pans planned by the converter," \
  "output 800x600 MPEG-4/MP4S at $((bit_rate / 1000)) kbit/s, best of $repeats"
echo "scenecast-pan: ${pan_time} s for $pan_frames frames ($(awk -v n="$pan_frames" -v t="$pan_time" 'BEGIN { printf "%.0f", n / t }') frames/s)"
echo "  of which the converter planning the pans ($(command -v python)): ${converter_time} s"
echo "floor (ffmpeg decode + crop + encode): ${floor_time} s"
echo "ratio: $(awk -v p="$pan_time" -v f="$floor_time" 'BEGIN { printf "%.2f", p / f }') $goal"
