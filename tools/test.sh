#!/usr/bin/env bash
# Sets up, checks the formatting, builds and runs the whole test suite (GoogleTest and Python tests through
# CTest).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/check_format.sh
bash tools/build.sh
cd build
# A test that fails is run once more: a few whole-program tests time real processes, and a CI machine
# under load can miss a deadline once; a real fault fails both times.
ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:2
