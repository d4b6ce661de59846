#!/usr/bin/env bash
# Builds Zembra (Release) and launches it. Arguments are passed on to `zembra`.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release
exec build/release/zembra "$@"
