#!/usr/bin/env bash
# Installs what scenecast needs to build, test and run, with apt-get, and only what is missing.
# Safe to run again: when everything is present it only checks and returns in a moment.
set -euo pipefail

packages=(build-essential cmake libopencv-dev ffmpeg libgtest-dev libcli11-dev pkg-config ninja-build
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libswresample-dev clang-format)
# The MP4 files' H.264 encoder, which Debian's libavcodec is built with.
packages+=(libx264-164)
# A virtual X screen, for the test that looks at the operator windows on a real display.
packages+=(xvfb)
# A single-node Slurm cluster (tools/slurm-local.sh), for the test of scenecast-run's Slurm engine.
packages+=(slurm-wlm munge)
# A `python` command that runs Python 3 is needed by the panning stage's converter.
if ! command -v python >/dev/null 2>&1 || ! python -c 'import sys; sys.exit(sys.version_info[0] != 3)' 2>/dev/null; then
  packages+=(python-is-python3)
fi
command -v python3 >/dev/null 2>&1 || packages+=(python3)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all build and run dependencies are installed."
  exit 0
fi

install_line="apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}" >&2
  echo "setup: run as root: apt-get update && $install_line" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update
$install_line
