#!/usr/bin/env bash
# Builds the release configuration, packs it with `cpack -G DEB` and checks the package as a distribution would:
# lintian without errors, and the desktop entry, the metainfo and the manual page inside the package through their
# validators. Prints lintian's warnings and notes, which do not fail the check.
# Usage: scripts/check-package.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

cmake --preset release >/dev/null
cmake --build --preset release

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config build/release/CPackConfig.cmake -B "$work" >/dev/null
debs=("$work"/zembra_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single zembra package"
deb=${debs[0]}
echo "package: $(basename "$deb")"

# Errors fail; warnings are printed for a person to read.
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors on the package"

root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/com.quarnel.Zembra.desktop" \
    || fail "desktop-file-validate refuses the desktop entry"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.quarnel.Zembra.metainfo.xml" \
    || fail "appstreamcli validate refuses the metainfo"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/zembra.1.gz" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has errors: $warnings"
echo "package checked"
