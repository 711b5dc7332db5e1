#!/usr/bin/env bash
# Builds the module and the peer benchmark, then runs every case five times
# in random order and prints the table of figures and ratios.
# Usage: bench/run-peer.sh [Google Benchmark options...]
#   CPU=N      pin the run to CPU N (taskset -c N); steadier on a busy machine
#   BUILD=dir  build tree (default build/linux)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD:-build/linux}"
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target kelvane_peer_bench >/dev/null
pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
exec "${pin[@]}" "$build/bench/kelvane_peer_bench" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true "$@"
