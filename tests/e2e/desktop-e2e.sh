#!/usr/bin/env bash
# Drives the real desktop program under a real X server, as a user would:
# Xvfb with a window manager, xdotool for the pointer and keys, and the
# accessibility bus to read what the windows show (as a screen reader does).
#
#   tests/e2e/desktop-e2e.sh ZYNT_BINARY [SCREENSHOT_DIR]
#
# Exit 0 when every check holds, 1 on a failed check, 77 when the tools are
# missing (CTest then reports the test as skipped).
set -euo pipefail

zynt=$(realpath "$1")
shots=${2:+$(realpath -m "$2")}
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb openbox xdotool import dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
launcher=$(ls /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher 2>/dev/null | head -1 || true)
[ -n "$launcher" ] || { echo "skipped: at-spi2-core is missing"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is missing"; exit 77; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# a display of our own
Xvfb -displayfd 1 -screen 0 1024x720x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

mkdir -p "$work/config" "$work/files"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM  # the unit tests run offscreen; this one needs the X server
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 LC_ALL=C.UTF-8

cd "$work/files"
dbus-run-session -- bash -c "'$launcher' --launch-immediately >/dev/null 2>&1 & sleep 0.5; \
  /usr/bin/python3 '$here/desktop_e2e.py' '$zynt' '$work/files' '${shots}'"
