#!/usr/bin/env bash
# Configures and builds scenecast into ./build (Release, all cores, warnings as errors).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSCENECAST_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j "$(nproc)"
