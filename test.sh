#!/usr/bin/env bash
# Builds everything (Linux, Windows, sanitizers) and runs every test with ctest.
set -uo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 4)

scripts/deps.sh test || exit 1
scripts/fonts.sh || exit 1

configure_and_build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" 2>&1 | grep -E 'warning|error|Error' ; return "${PIPESTATUS[0]}"
}

mkdir -p build
status=0
configure_and_build build/linux -DCMAKE_BUILD_TYPE=Release || exit 1
configure_and_build build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release || exit 1
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DKELVANE_SANITIZE=ON -DKELVANE_BUILD_BENCH=OFF || exit 1

echo "== Windows tests (wine)"
ctest --test-dir build/windows --output-on-failure -j4 || status=1
echo "== Sanitizer tests"
ctest --test-dir build/asan --output-on-failure -j"$jobs" -LE nosan || status=1
# The Windows tests keep a wine server running for their prefixes; stop them.
for prefix in build/windows/wineprefix build/windows/tests/editor/wineprefix-gui; do
    [ -d "$prefix" ] && WINEPREFIX="$PWD/$prefix" wineserver -k >/dev/null 2>&1
done

echo "== Linux tests"
ctest --test-dir build/linux --output-on-failure -j"$jobs" || status=1
exit $status
