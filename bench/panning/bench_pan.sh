#!/usr/bin/env bash
# Benchmark of the panning stage on a 1920x1080, 300-frame panorama:
#   1. scenecast-pan with a fixed 800x600 window against the floor, ffmpeg decoding the same input and
#      encoding the same 800x600 crop with the same codec (MPEG-4 Visual, tag MP4S, in .avi) at the same bit
#      rate (goal <= 1.25);
#   2. scenecast-pan at 1280x720 with pans that zoom (the window 1280 to 1920 wide, scaled to the output)
#      against the same pans with a fixed 1280x720 window (goal <= 1.3).
# Prints the conditions, the times (best of REPEATS) and the ratios.
#
# usage: bench/panning/bench_pan.sh [--short] [BUILD_DIR]   (default: build; REPEATS=5, KEEP=1 keeps the
#        work dir; --short: 20 frames, once, no goal judged: only shows that the benchmark still runs)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
repeats="${REPEATS:-5}"
width=1920 height=1080 frames=300 fps=25
pan_goal="(goal <= 1.25)" zoom_goal="(goal <= 1.3)"
if [ "${1:-}" = --short ]; then
  shift
  frames=20 repeats=1 pan_goal="(short run: not judged)" zoom_goal="(short run: not judged)"
fi
build="${1:-$root/build}"
pan_program="$build/tools/scenecast-pan"
sample_program="$build/tools/scenecast-sample"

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

# Pan plans like the converter's: a few pans across the panorama, so the window moves for much of the run;
# the zooming plan also changes the window's width with every pan.
plan() {  # plan WIDTH1 WIDTH2 WIDTH3 WIDTH4 (empty: no width key)
  local widths=("$@") starts=(10 90 180 240) seconds=(2.5 3.0 2.0 1.5) xs=(1500 420 960 1300)
  local ys=(540 600 450 520)
  printf '%%YAML:1.0\n---\nrunId: "RUN_ID"\npanPoints:\n'
  for i in 0 1 2 3; do
    printf '  - { frame_start: %s, seconds: %s, location: %s' "${starts[$i]}" "${seconds[$i]}" "${xs[$i]}"
    [ -z "${widths[$i]}" ] || printf ', location_y: %s, width: %s' "${ys[$i]}" "${widths[$i]}"
    printf ' }\n'
  done
}
plan "" "" "" "" >"$work/fixed.yaml"
plan 1920 1280 1700 1440 >"$work/zoom.yaml"

# The stage starts its converter and uses only pan files of that run: this stand-in writes the plan named
# in BENCH_PLAN with the run id the stage gave it.
mkdir -p "$work/src/panning"
cat >"$work/src/panning/json_to_pan_file.py" <<'PYTHON'
import os
run_id = os.environ["SCENECAST_PAN_RUN_ID"]
with open(os.environ["BENCH_PLAN"]) as plan:
    text = plan.read().replace("RUN_ID", run_id)
with open("panDataPointsOut.yaml", "w") as pans:
    pans.write(text)
with open("initialROIDataOpenCV.yaml", "w") as roi:
    roi.write('%YAML:1.0\n---\nrunId: "' + run_id + '"\npanPoints: []\n')
PYTHON
: >"$work/no-tracker.txt"

seconds_now() { date +%s.%N; }
declare -A best
# measure NAME COMMAND...: runs it, keeps its shortest wall time in best[NAME]; a failure ends the benchmark
# with the command's last lines (here, not in a subshell, so that the exit ends the script).
measure() {
  local name="$1" start end took
  shift
  start=$(seconds_now)
  if ! "$@" >"$work/last.log" 2>&1; then
    echo "bench: $* failed:" >&2
    tail -n 5 "$work/last.log" >&2
    exit 1
  fi
  end=$(seconds_now)
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  best[$name]=$(awk -v a="$took" -v b="${best[$name]:-}" 'BEGIN { print (b == "" || a < b) ? a : b }')
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

run_stage() {  # run_stage PLAN OUTPUT [scenecast-pan options]
  local plan_file="$1" output="$2"
  shift 2
  (cd "$work" && BENCH_PLAN="$plan_file" "$pan_program" "$input" "$output" "$work/no-tracker.txt" "$@")
}
run_fixed() { run_stage "$work/fixed.yaml" "$work/pan.avi"; }
run_fixed_720() { run_stage "$work/fixed.yaml" "$work/fixed720.avi" --size 1280x720; }
run_zoom_720() { run_stage "$work/zoom.yaml" "$work/zoom720.avi" --size 1280x720; }

measure first run_fixed  # once first, for the bit rate the floor must match
pan_frames=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$work/pan.avi")
bit_rate=$(ffprobe -v error -select_streams v:0 -show_entries format=bit_rate -of csv=p=0 "$work/pan.avi")

# The window starts centred at (800, 390): the same region, held still, costs the same to cut and encode.
run_floor() {
  ffmpeg -y -loglevel error -i "$input" -vf "crop=800:600:400:90" -c:v mpeg4 -vtag MP4S -b:v "$bit_rate" \
    "$work/floor.avi"
}

# The stage's converter start-up: the interpreter and the stand-in.
run_converter() {
  (cd "$work" && BENCH_PLAN="$work/fixed.yaml" SCENECAST_PAN_RUN_ID=bench python src/panning/json_to_pan_file.py)
}

# Alternating runs, best of each, so that load from elsewhere on the machine hits all alike.
for _ in $(seq "$repeats"); do
  measure pan run_fixed
  measure floor run_floor
  measure converter run_converter
  measure fixed720 run_fixed_720
  measure zoom720 run_zoom_720
done
pan_time=${best[pan]} floor_time=${best[floor]} converter_time=${best[converter]}
fixed720_time=${best[fixed720]} zoom720_time=${best[zoom720]}

echo "conditions: $(nproc) cores, input $source_name ${width}x${height}, $frames frames at $fps fps" \
  "($(ffprobe -v error -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$input")), 4 pans," \
  "MPEG-4/MP4S output, best of $repeats"
echo "scenecast-pan, fixed 800x600 window: ${pan_time} s for $pan_frames frames ($(awk -v n="$pan_frames" -v t="$pan_time" 'BEGIN { printf "%.0f", n / t }') frames/s, $((bit_rate / 1000)) kbit/s)"
echo "  of which starting the converter ($(command -v python)): ${converter_time} s"
echo "floor (ffmpeg decode + 800x600 crop + encode at the same bit rate): ${floor_time} s"
echo "ratio to the floor: $(ratio "$pan_time" "$floor_time") $pan_goal"
echo "scenecast-pan --size 1280x720, fixed window: ${fixed720_time} s"
echo "scenecast-pan --size 1280x720, zooming 1280 to 1920 wide (scaled by area): ${zoom720_time} s"
echo "zoom against fixed: $(ratio "$zoom720_time" "$fixed720_time") $zoom_goal"
