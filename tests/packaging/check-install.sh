#!/bin/sh
# Installs the build into a scratch prefix and checks the tree: every file in
# its GNUInstallDirs place, the desktop entry, the AppStream metadata and the
# file types valid, the manual pages readable, both programs' --version.
# Usage: check-install.sh BUILD_DIR VERSION APPSTREAM_ID
set -eu
build=$1 version=$2 appid=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# the tree, exactly
expected="bin/zynt
bin/zynt-solve
share/applications/zynt.desktop
share/doc/zynt/changelog.gz
share/doc/zynt/copyright
share/icons/hicolor/128x128/apps/zynt.png
share/icons/hicolor/16x16/apps/zynt.png
share/icons/hicolor/24x24/apps/zynt.png
share/icons/hicolor/256x256/apps/zynt.png
share/icons/hicolor/32x32/apps/zynt.png
share/icons/hicolor/48x48/apps/zynt.png
share/icons/hicolor/64x64/apps/zynt.png
share/icons/hicolor/scalable/apps/zynt.svg
share/man/man1/zynt-solve.1.gz
share/man/man1/zynt.1.gz
share/metainfo/$appid.metainfo.xml
share/mime/packages/zynt.xml"
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$actual" = "$expected" ] || { printf 'installed:\n%s\nexpected:\n%s\n' "$actual" "$expected" >&2; fail "install tree"; }

# each PNG is the size its folder names
for png in "$prefix"/share/icons/hicolor/*x*/apps/zynt.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," || fail "$png is not ${size}: $(file -b "$png")"
done

desktop-file-validate "$prefix/share/applications/zynt.desktop" | grep -v '^[^:]*: hint:' | grep . && fail "desktop-file-validate"
grep -qx 'Exec=zynt %f' "$prefix/share/applications/zynt.desktop" || fail "the desktop entry does not pass a file to zynt"
appstreamcli validate --no-net "$prefix/share/metainfo/$appid.metainfo.xml" || fail "appstreamcli validate"

# the file types as a desktop sees them: case-sensitive globs, no text/plain claimed
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" 2>"$scratch/mime.err" || fail "update-mime-database"
[ -s "$scratch/mime.err" ] && { cat "$scratch/mime.err" >&2; fail "update-mime-database complained"; }
for glob in "application/x-zynt-dense:\*.mt" "application/x-zynt-band:\*.lmt" "application/x-zynt-sparse:\*.rmt" \
    "text/x-matrix-market:\*.mtx"; do
    grep -q "^[0-9]*:$glob:cs\$" "$prefix/share/mime/globs2" || fail "no case-sensitive glob $glob"
done
grep -q 'zynt.*txt' "$prefix/share/mime/globs2" && fail ".txt is claimed"
# a Matrix Market file is known by its banner too, whatever its name
grep -q 'text/x-matrix-market' "$prefix/share/mime/magic" || fail "no magic for the Matrix Market banner"
for type in $(sed -n 's/^MimeType=//p' "$prefix/share/applications/zynt.desktop" | tr ';' ' '); do
    grep -q ":$type:" "$prefix/share/mime/globs2" || fail "the desktop entry names $type, which is not defined"
done

# the manual pages render, with their sections
for page in zynt zynt-solve; do
    text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/$page.1.gz" 2>&1) || fail "man -l $page"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS"; do
        printf '%s\n' "$text" | grep -q "^$section" || fail "$page(1) has no $section"
    done
    printf '%s\n' "$text" | grep -q -- '--version' || fail "$page(1) does not name --version"
done

# both programs from the installed tree; zynt answers --version without a display
[ "$("$prefix/bin/zynt-solve" --version)" = "zynt-solve $version" ] || fail "zynt-solve --version"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/zynt" --version)" = "zynt $version" ] ||
    fail "zynt --version"
echo "install tree: OK"
