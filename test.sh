#!/usr/bin/env bash
# Builds everything (Linux, Windows, sanitizers) and runs every test with ctest.
# Each tree is configured here with every setting the tests need, whatever an
# earlier ./build.sh left in its cache. A tree that runs no test fails the run.
set -uo pipefail
cd "$(dirname "$0")"
jobs=${KELVANE_JOBS:-$(nproc 2>/dev/null || echo 4)}  # KELVANE_JOBS: parallel build jobs

scripts/deps.sh test || exit 1
scripts/fonts.sh || exit 1

configure_and_build() { # dir, extra cmake args...
    local dir=$1; shift
    cmake -S . -B "$dir" "$@" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
    cmake --build "$dir" -j"$jobs" 2>&1 | grep -E 'warning|error|Error' ; return "${PIPESTATUS[0]}"
}

# Runs one tree's tests, keeping ctest's output in <dir>.ctest.log for the
# summary at the end. Fails when ctest fails or when it ran no test at all.
run_tests() { # dir, ctest args...
    local dir=$1; shift
    ctest --test-dir "$dir" --output-on-failure "$@" 2>&1 | tee "$dir.ctest.log"
    local rc=${PIPESTATUS[0]}
    if grep -q 'No tests were found' "$dir.ctest.log" ||
       ! grep -Eq 'tests passed, [0-9]+ tests failed out of [1-9][0-9]*' "$dir.ctest.log"; then
        echo "$dir: no test was run" >>"$dir.ctest.log"
        return 1
    fi
    return "$rc"
}

mkdir -p build
status=0
configure_and_build build/linux -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_BUILD_BENCH=ON -DKELVANE_SANITIZE=OFF || exit 1
configure_and_build build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_SANITIZE=OFF || exit 1
configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_BUILD_BENCH=OFF -DKELVANE_SANITIZE=ON || exit 1
configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVANE_BUILD_TESTS=ON -DKELVANE_BUILD_BENCH=OFF -DKELVANE_SANITIZE=OFF -DKELVANE_TSAN=ON || exit 1

echo "== Windows tests (wine)"
run_tests build/windows -j4 || status=1
echo "== Sanitizer tests"
run_tests build/asan -j"$jobs" -LE nosan || status=1
# The Windows tests keep a wine server running for their prefixes; stop them.
for prefix in build/windows/wineprefix build/windows/tests/editor/wineprefix-gui; do
    [ -d "$prefix" ] && WINEPREFIX="$PWD/$prefix" wineserver -k >/dev/null 2>&1
done
echo "== Thread sanitizer tests"
run_tests build/tsan -j"$jobs" -L tsan || status=1
echo "== Linux tests"
run_tests build/linux -j"$jobs" || status=1

echo
echo "== Summary"
for dir in build/windows build/asan build/tsan build/linux; do
    echo "-- $dir"
    # ctest's own summary: the pass count, the failed tests and the times.
    sed -n '/tests passed, /,$p' "$dir.ctest.log"
    grep -h 'no test was run' "$dir.ctest.log"
done
exit $status
