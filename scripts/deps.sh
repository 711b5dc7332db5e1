#!/usr/bin/env bash
# Installs the Debian packages a build needs, once: packages already present
# are not touched, and nothing is printed unless something is installed.
# Usage: scripts/deps.sh build|windows|test
set -euo pipefail

build_pkgs=(g++ make cmake patch dpf-source libgl-dev libx11-dev libxext-dev libxrandr-dev libxcursor-dev nodejs)
windows_pkgs=(g++-mingw-w64-x86-64-posix)
test_pkgs=(python3 googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
           wine wine64 xvfb xauth libxtst-dev imagemagick xdotool ardour locales
           liblilv-dev lv2-dev calf-plugins)

want=("${build_pkgs[@]}")
case "${1:-build}" in
    build) ;;
    windows) want+=("${windows_pkgs[@]}") ;;
    test) want+=("${windows_pkgs[@]}" "${test_pkgs[@]}") ;;
    *) echo "usage: $0 build|windows|test" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# nodejs may come from elsewhere than Debian; npm on PATH is what counts.
if command -v npm >/dev/null 2>&1; then
    missing=("${missing[@]/nodejs}")
else
    missing+=(npm)
fi
read -r -a missing <<< "${missing[*]}"
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq "${missing[@]}" >/dev/null
