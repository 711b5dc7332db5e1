#!/bin/sh
# Builds the preset reader's fuzz target with clang and runs it for a bounded
# time on the seed corpus. Usage: run_fuzz.sh <build folder> <seconds>
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$1
seconds=${2:-30}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="${CXX_FUZZ:-clang++}" >"$build.configure.log" 2>&1 \
        || { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" -j2 >"$build.build.log" 2>&1 || { cat "$build.build.log"; exit 1; }

# New inputs go to a folder in the build tree; the seeds are only read.
mkdir -p "$build/corpus" "$build/artifacts"
exec "$build/fuzz_parse_preset" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$here/../corpus"
