#!/usr/bin/env bash
# Installs the Debian packages Zembra needs to build, test and run, when any are missing.
# Usage: scripts/install-deps.sh [build|test]
set -euo pipefail

packages=(cmake ninja-build g++ lld pkg-config qt6-base-dev qt6-base-dev-tools libqt6network6 libqt6svg6-dev libgl-dev libicu-dev
          libsimdjson-dev libsqlite3-dev libsqlite3-0 libxcb1-dev fonts-noto-color-emoji)
if [ "${1:-build}" = "test" ]; then
    packages+=(ccache libgtest-dev libgmock-dev dbus libglib2.0-bin xvfb xauth libxcb-xtest0-dev desktop-file-utils dpkg-dev
              appstream man-db groff-base lintian gdb)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then
        sudo_cmd=(sudo)
    else
        echo "error: missing packages (${missing[*]}) and no root rights to install them" >&2
        exit 1
    fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
