#!/usr/bin/env bash
# Checks that every C++ source and header under version control is formatted as the repository's
# .clang-format says, and that every file name follows the naming rule; names the files that do not and
# exits 1. `--fix` formats the sources instead (file names are never changed by it).
set -euo pipefail
cd "$(dirname "$0")/.."

# File names are snake_case (lower case, digits and underscores, then the extension); the programs and
# scripts in tools/ are named as commands, with hyphens (scenecast-stitch.cpp, test-sanitizers.sh).
# The stage files below keep the names they have always had; this is the one list of them.
fixed_stems=(
  src/writeClippedVideo
  src/panning/writeClippedVideo
  src/panning/ClippedFrame
  src/tracking/Tracking
  src/tracking/MotionDetector
  src/tracking/Thresholding
  src/tracking/Erosion
  src/tracking/Dilation
  src/tracking/Masking
  src/stitching/surf/Descriptor
  src/stitching/surf/HessianDetector
  src/stitching/surf/IntegralImage
  src/stitching/surf/Orientation
  src/stitching/surf/OrientedPatch
  src/stitching/surf/ResponsePyramid
  src/stitching/surf/Surf
)
misnamed=()
while IFS= read -r file; do
  name="${file##*/}"
  stem="${file%.*}"
  [ "$name" = CMakeLists.txt ] && continue
  [[ " ${fixed_stems[*]} " == *" $stem "* ]] && continue
  case "$file" in
    tools/*) [[ "$name" =~ ^[a-z0-9][a-z0-9_-]*(\.[a-z0-9]+)*$ ]] || misnamed+=("$file") ;;
    *) [[ "$name" =~ ^[a-z0-9][a-z0-9_]*(\.[a-z0-9]+)*$ ]] || misnamed+=("$file") ;;
  esac
done < <(git ls-files --cached --others --exclude-standard src tests tools bench)
if [ ${#misnamed[@]} -gt 0 ]; then
  echo "check_format: file names that are not snake_case (see the list of fixed names in tools/check_format.sh):" >&2
  printf '  %s\n' "${misnamed[@]}" >&2
  exit 1
fi

# Constants of ours are kUpperCamel (kMaxBatch); UPPER_SNAKE_CASE is left to macros and to the libraries'
# own names.
misnamed_constants="$(git grep --untracked -nP \
  '\b(constexpr|const)\b[^=;(){}]*?\b[A-Z][A-Z0-9]*(_[A-Z0-9]+)*\b\s*[={[(]|\b(constexpr|const)\b.*,\s*[A-Z][A-Z0-9_]+\s*=' \
  -- '*.cpp' '*.h' | grep -vP '^[^:]+:[0-9]+:\s*(//|#)' | grep -P '\b[A-Z][A-Z0-9_]+\b\s*[={[(]' || true)"
# constexpr values named like variables (windowName) are constants as well.
misnamed_constants+=$'\n'"$(git grep --untracked -nP '\bconstexpr\b[^=;(){}]*?\b(?!k[A-Z])[a-z][A-Za-z0-9_]*\b\s*[={[]' \
  -- '*.cpp' '*.h' | grep -vP '^[^:]+:[0-9]+:\s*(//|#)' || true)"
misnamed_constants="$(printf '%s\n' "$misnamed_constants" | sed '/^$/d')"
if [ -n "$misnamed_constants" ]; then
  echo "check_format: constants not named kUpperCamel:" >&2
  printf '%s\n' "$misnamed_constants" | sed 's/^/  /' >&2
  exit 1
fi

if ! command -v clang-format >/dev/null 2>&1; then
  echo "check_format: clang-format is not installed (bash tools/setup.sh installs it)" >&2
  exit 1
fi
mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${sources[@]}"
  exit 0
fi
unformatted=()
for source in "${sources[@]}"; do
  clang-format --dry-run -Werror "$source" >/dev/null 2>&1 || unformatted+=("$source")
done
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "check_format: not formatted as .clang-format says (fix with: bash tools/check_format.sh --fix):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "check_format: ${#sources[@]} files formatted as .clang-format says; file and constant names follow the naming rules."
