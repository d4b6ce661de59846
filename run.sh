#!/usr/bin/env bash
# Builds Zembra (Release) and launches it. Arguments are passed on to `zembra`.
#
# On a machine where Zembra was never set up (no preferences file), the app opens on its demo vault: demo mode
# is switched on and the first-run flow is marked done. `./run.sh --first-run` skips that and shows the first-run
# flow instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake --preset release >/dev/null
cmake --build --preset release

first_run=0
if [[ "${1:-}" == "--first-run" ]]; then
  first_run=1
  shift
fi
prefs="${XDG_CONFIG_HOME:-$HOME/.config}/com.quarnel.zembra/preferences.json"
if [[ $first_run == 0 && ! -e "$prefs" ]]; then
  mkdir -p "$(dirname "$prefs")"
  (umask 077 && printf '{\n    "demoModeEnabled": true,\n    "zmb.firstRunComplete": true\n}\n' > "$prefs")
fi
exec build/release/zembra "$@"
