#!/usr/bin/env bash
# Configures and builds scenecast into ./build (Release, all cores, warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
# A new build tree is made for Ninja when it is installed: it starts the next file as soon as one ends, across
# targets. A tree made before keeps the generator it was made with.
generator=()
if [ ! -f build/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release -DSCENECAST_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j "$(nproc)"
