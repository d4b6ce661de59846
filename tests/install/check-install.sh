#!/bin/sh
# Installs the build into a temporary prefix and checks that the program, its desktop entry, its icon and the
# session-bus service file are in place and well formed.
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
echo "installed files in place"
