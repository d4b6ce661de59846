#!/usr/bin/env bash
# Builds the test configuration (warnings as errors, ASan + UBSan) and runs every test, then packs the release
# build and checks the package (scripts/check-package.sh).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
cmake --preset test >/dev/null
cmake --build --preset test
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset test
scripts/check-package.sh
