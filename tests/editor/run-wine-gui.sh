#!/bin/sh
# Runs a Windows program under wine on the current X display with a wine
# prefix of its own. The desktop process of a prefix keeps the display it
# started with, and the shared test prefix runs its console tests without
# one, so a window test must not share it.
# Usage: run-wine-gui.sh <prefix dir> <program.exe> [args...]
set -u
WINEPREFIX=$1
shift
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
# wineboot returns before the new prefix is written out; wait for its server.
[ -f "$WINEPREFIX/system.reg" ] || { wineboot -i >/dev/null 2>&1; wineserver -w; }
wine "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
