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
# A new prefix is made without a display (so no installer dialogs can wait
# for a click) and without the .NET and HTML engines; wineboot returns before
# the prefix is written out, so wait for its server to finish.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1
    wineserver -w
fi
wine "$@"
status=$?
wineserver -k 2>/dev/null
exit $status
