#!/usr/bin/env bash
# The matcher's score calibration (make calibrate): builds score_calibration in the Release bench
# configuration and runs it over every folder of real presses in ../shared/fingerprints (read
# where they lie: they may not be copied into the project), writing the score's steps to
# engine/minutiae/EvidenceCalibration.h. About half a minute on an idle 2-core machine. Commit the
# header it writes: calibration_header_test fails while the tree holds another.
#
# Environment: BENCH_BUILD_DIR (default build/bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build/bench}
real_sets=$root/../shared/fingerprints

if [[ ! -d $real_sets ]]; then
  echo "calibrate: $real_sets is missing: the real presses the steps are chosen on" >&2
  exit 1
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTESSIVA_BENCH=ON >/dev/null
cmake --build "$build" --target score_calibration
"$build/bench/score_calibration" "$real_sets" "$root/engine/minutiae/EvidenceCalibration.h"
