#!/usr/bin/env bash
# Builds the plug-in modules.
#   ./build.sh            Linux modules, installed into ~/.vst3 and ~/.clap
#   ./build.sh --windows  Windows x86-64 modules, left in build/windows/bin
set -euo pipefail
cd "$(dirname "$0")"
jobs=${KELVANE_JOBS:-$(nproc 2>/dev/null || echo 4)}  # KELVANE_JOBS: parallel build jobs

if [ "${1:-}" = "--windows" ]; then
    scripts/deps.sh windows
    scripts/fonts.sh
    cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
          -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build build/windows -j"$jobs" --target modules
    echo "Windows modules:"
    echo "  build/windows/bin/KelvaneVZ.vst3"
    echo "  build/windows/bin/KelvaneVZ.clap"
    exit 0
fi

scripts/deps.sh build
scripts/fonts.sh
cmake -S . -B build/linux -DCMAKE_BUILD_TYPE=Release -DKELVANE_BUILD_TESTS=OFF -DKELVANE_BUILD_BENCH=OFF >/dev/null
cmake --build build/linux -j"$jobs" --target modules

mkdir -p "$HOME/.vst3" "$HOME/.clap"
rm -rf "$HOME/.vst3/KelvaneVZ.vst3"
cp -R build/linux/bin/KelvaneVZ.vst3 "$HOME/.vst3/"
cp build/linux/bin/KelvaneVZ.clap "$HOME/.clap/"
echo "Installed ~/.vst3/KelvaneVZ.vst3 and ~/.clap/KelvaneVZ.clap"
