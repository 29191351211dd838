#!/bin/sh
# Makes the wine prefix that the Windows tests run in (once; later runs
# reuse it) and keeps its wine server running while they run, so that each
# test program starts in a fraction of a second. "stop" ends that server.
# The prefix also gets drive K:, an empty folder beside it, for the tests of
# a second drive, and, where root may mount one, drive F: on a tmpfs of
# 64 KiB, for the tests of a full disk.
# Usage: wine-prefix.sh PREFIX-DIRECTORY [stop]
set -eu
export WINEPREFIX="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
export WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
full_disk="$WINEPREFIX-drive-f"
if [ "${2:-}" = stop ]; then
  "$server" -k 2>/dev/null || true
  if mountpoint -q "$full_disk" 2>/dev/null; then umount "$full_disk" || true; fi
  exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The prefix is complete once the server that made it has written it out.
  "$server" -w
fi
rm -rf "$WINEPREFIX-drive-k"
mkdir -p "$WINEPREFIX-drive-k"
ln -sfn "$WINEPREFIX-drive-k" "$WINEPREFIX/dosdevices/k:"
rm -f "$WINEPREFIX/dosdevices/f:"
mkdir -p "$full_disk"
if mountpoint -q "$full_disk" || mount -t tmpfs -o size=64k tmpfs "$full_disk" 2>/dev/null; then
  rm -rf "${full_disk:?}"/*
  ln -sfn "$full_disk" "$WINEPREFIX/dosdevices/f:"
fi
"$server" -p </dev/null >/dev/null 2>&1 || true
# The prefix's own services start with the first program and live as long
# as the server: started here, they hold no test's output open.
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
[ -f "$WINEPREFIX/system.reg" ]
