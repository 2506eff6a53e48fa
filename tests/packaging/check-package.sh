#!/bin/sh
# Builds the .deb with CPack into a scratch folder, checks its control data
# and contents, unpacks it into a scratch root (dpkg -x) and runs zynt-solve
# from there, and runs lintian on it: no errors allowed.
# Usage: check-package.sh BUILD_DIR VERSION
set -eu
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$scratch"/out/*.deb)
[ "$(basename "$deb")" = "zynt_${version}_amd64.deb" ] || fail "package file $(basename "$deb")"

# dependencies come from dpkg-shlibdeps
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libqt6widgets6; do
    printf '%s\n' "$depends" | grep -q "\\b$lib (>= " || fail "Depends lacks $lib: $depends"
done

dpkg-deb -c "$deb" | awk '{print $6}' > "$scratch/contents"
for path in ./usr/bin/zynt ./usr/bin/zynt-solve ./usr/share/applications/zynt.desktop \
            ./usr/share/man/man1/zynt-solve.1.gz ./usr/share/mime/packages/zynt.xml \
            ./usr/share/icons/hicolor/scalable/apps/zynt.svg; do
    grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
done

root=$scratch/root
dpkg -x "$deb" "$root"
[ "$("$root/usr/bin/zynt-solve" --version)" = "zynt-solve $version" ] || fail "zynt-solve --version from the unpacked package"
# and it solves: the README's example, x = 1, 2, 3
printf '4\t1\t0\t-6\t\r\n1\t4\t1\t-12\t\r\n0\t1\t4\t-14\t\r\n' > "$scratch/t.txt"
[ "$(cd "$scratch" && "$root/usr/bin/zynt-solve" -m 0 t.txt 2>/dev/null | tr '\n' ' ')" = "1 2 3 " ] ||
    fail "zynt-solve from the unpacked package does not solve"

# lintian: errors fail, the rest is shown
lintian --tag-display-limit 0 "$deb" >"$scratch/lintian.log" 2>&1 || true
cat "$scratch/lintian.log"
grep -q '^E: ' "$scratch/lintian.log" && fail "lintian reports errors"
echo "package: OK"
