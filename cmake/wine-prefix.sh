#!/bin/sh
# Makes the wine prefix that the Windows tests run in (once; later runs
# reuse it) and keeps its wine server running while they run, so that each
# test program starts in a fraction of a second. "stop" ends that server.
# Usage: wine-prefix.sh PREFIX-DIRECTORY [stop]
set -eu
export WINEPREFIX="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
export WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
server=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ "${2:-}" = stop ]; then
  "$server" -k 2>/dev/null || true
  exit 0
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  # The prefix is complete once the server that made it has written it out.
  "$server" -w
fi
"$server" -p </dev/null >/dev/null 2>&1 || true
# The prefix's own services start with the first program and live as long
# as the server: started here, they hold no test's output open.
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
[ -f "$WINEPREFIX/system.reg" ]
