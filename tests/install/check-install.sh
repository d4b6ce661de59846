#!/bin/sh
# Installs the build into a temporary prefix and checks that the program, its desktop entry, its icon, the
# session-bus service file, the metainfo, the manual page and the package's documentation are in place and pass
# the validators a distribution runs.
# Usage: check-install.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/zembra" ] || fail "bin/zembra is missing or not executable"
desktop="$prefix/share/applications/com.quarnel.Zembra.desktop"
[ -f "$desktop" ] || fail "the desktop entry is missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
grep -qx 'Exec=zembra' "$desktop" || fail "the desktop entry does not start zembra"
grep -qx 'Icon=com.quarnel.Zembra' "$desktop" || fail "the desktop entry names another icon"
grep -qx 'Actions=NewTask;DueToday;' "$desktop" || fail "the desktop entry lacks its New Task and Due Today actions"
grep -qx 'Exec=zembra --show-today' "$desktop" || fail "the Due Today action does not open the Today list"
[ -f "$prefix/share/icons/hicolor/scalable/apps/com.quarnel.Zembra.svg" ] || fail "the hicolor icon is missing"
service="$prefix/share/dbus-1/services/com.quarnel.Zembra.service"
[ -f "$service" ] || fail "the session-bus service file is missing"
head -n1 "$service" | grep -qx '\[D-BUS Service\]' || fail "the service file has no [D-BUS Service] group"
grep -qx 'Name=com.quarnel.Zembra' "$service" || fail "the service file names another bus name"
grep -qx "Exec=$prefix/bin/zembra" "$service" || fail "the service file does not start the installed program"
provider="$prefix/share/dbus-1/services/com.quarnel.Zembra.SearchProvider.service"
[ -f "$provider" ] || fail "the search provider's service file is missing"
grep -qx 'Name=com.quarnel.Zembra.SearchProvider' "$provider" || fail "the search provider's service file names another bus name"
grep -qx "Exec=$prefix/bin/zembra --search-provider" "$provider" || fail "the search provider's service file does not start the provider"
ini="$prefix/share/gnome-shell/search-providers/com.quarnel.Zembra.search-provider.ini"
[ -f "$ini" ] || fail "the search provider file is missing"
grep -qx 'BusName=com.quarnel.Zembra.SearchProvider' "$ini" || fail "the search provider file names another bus name"
grep -qx 'ObjectPath=/com/quarnel/Zembra/SearchProvider' "$ini" || fail "the search provider file names another object"
grep -qx 'DesktopId=com.quarnel.Zembra.desktop' "$ini" || fail "the search provider file names another desktop entry"

version=$("$prefix/bin/zembra" --version) || fail "zembra --version fails"
version=${version#zembra }
metainfo="$prefix/share/metainfo/com.quarnel.Zembra.metainfo.xml"
[ -f "$metainfo" ] || fail "the metainfo is missing"
report=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate refuses the metainfo: $report"
grep -q '<launchable type="desktop-id">com.quarnel.Zembra.desktop</launchable>' "$metainfo" \
    || fail "the metainfo names another desktop entry"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"

page="$prefix/share/man/man1/zembra.1.gz"
[ -f "$page" ] || fail "the manual page is missing"
# As lintian reads it: any warning of man or groff is a fault of the page.
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has errors: $warnings"
rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
echo "$rendered" | grep -q -- "--add-text TEXT" || fail "the manual page lacks the launch options"
echo "$rendered" | grep -q "search --index TEXT" || fail "the manual page lacks the commands"

doc="$prefix/share/doc/zembra"
[ -f "$doc/copyright" ] || fail "the copyright file is missing"
head -n1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "the copyright file is not in the machine-readable format"
[ -f "$doc/changelog.gz" ] || fail "the changelog is missing"
gzip -t "$doc/changelog.gz" || fail "the changelog is not gzip data"
zcat "$doc/changelog.gz" | head -n1 | grep -q "^zembra ($version) " || fail "the changelog's last entry is not $version"
echo "installed files in place"
