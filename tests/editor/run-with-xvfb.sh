#!/bin/sh
# Runs a command on a virtual X display of its own. Xvfb picks a free display
# number itself (-displayfd), so tests running in parallel never share or race
# for a display, and no window manager is needed.
# Usage: run-with-xvfb.sh <command> [args...]
set -u
fifo_dir=$(mktemp -d) || exit 1
fifo="$fifo_dir/displayfd"
mkfifo "$fifo" || exit 1
Xvfb -displayfd 3 -screen 0 1920x1600x24 -nolisten tcp -noreset 3>"$fifo" >"$fifo_dir/xvfb.log" 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$fifo_dir"' EXIT
trap 'exit 143' TERM INT
display=""
read -r display <"$fifo"
rm -f "$fifo"
if [ -z "$display" ]; then
    echo "run-with-xvfb: Xvfb did not start:" >&2
    cat "$fifo_dir/xvfb.log" >&2
    rm -rf "$fifo_dir"
    exit 1
fi
DISPLAY=":$display"
export DISPLAY
"$@"
