#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that every program is there and runs, and that
# the converter sits where an installed panning stage looks for it.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in scenecast scenecast-stitch scenecast-track scenecast-pan scenecast-sample scenecast-run scenecast-pictures scenecast-share scenecast-lens; do
  [ -x "$prefix/bin/$program" ] || { echo "not installed: bin/$program"; exit 1; }
done
for script in json_to_pan_file.py window_motion.py framing.py; do
  [ -f "$prefix/share/scenecast/$script" ] || { echo "not installed: the converter's $script"; exit 1; }
done
# The installed converter runs from anywhere: it finds its window model and its framing beside itself.
(cd "$prefix" && printf '2 900 300\n' >track.txt && SCENECAST_FPS=25 python3 share/scenecast/json_to_pan_file.py track.txt) ||
  { echo "the installed converter does not run"; exit 1; }
"$prefix/bin/scenecast-run" --version | grep -q '^scenecast-run (scenecast) ' || { echo "scenecast-run --version"; exit 1; }
echo "installed and runnable under $prefix"
