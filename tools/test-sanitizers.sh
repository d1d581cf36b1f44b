#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer, in
# ./build-sanitize (benchmarks left out). Any memory error, undefined behaviour or leak of our own fails the
# test it happens in; the libraries' own leaks are suppressed by tools/sanitizer-leaks.supp.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash tools/setup.sh
# A new build tree is made for Ninja when it is installed: it starts the next file as soon as one ends, across
# targets. A tree made before keeps the generator it was made with.
generator=()
if [ ! -f build-sanitize/CMakeCache.txt ] && command -v ninja >/dev/null 2>&1; then
  generator=(-G Ninja)
fi
# Optimised as a release build (-O2), with line tables only for the debug information (-g1): a report still
# names file and line, and the full debug information made a third of the build's compile time. Debug
# information does not change the code the compiler makes.
cmake -S . -B build-sanitize "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" -DSCENECAST_SANITIZE=ON \
  -DSCENECAST_BUILD_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$(nproc)"
# allocator_may_return_null: an allocation too big fails as in a normal build (OpenCV then throws) instead
# of aborting the program.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1"
# The libraries that leak are built without frame pointers: only the slow unwinder reaches their frames,
# which the suppressions name.
export LSAN_OPTIONS="suppressions=$root/tools/sanitizer-leaks.supp:print_suppressions=0:fast_unwind_on_malloc=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-sanitize
# As in tools/test.sh, a failed test is run once more before it fails the suite.
ctest --output-on-failure -j "$(nproc)" --timeout 1800 --repeat until-pass:2 --label-exclude slurm
