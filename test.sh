#!/usr/bin/env bash
# Builds the test configuration (warnings as errors, ASan + UBSan) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
cmake --preset test >/dev/null
cmake --build --preset test
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --preset test
