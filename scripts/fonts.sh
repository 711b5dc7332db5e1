#!/usr/bin/env bash
# Fetches the pinned font packages named in package.json and package-lock.json
# (npm ci), unless the installed packages already match the lock file and
# hold the three faces the editor embeds.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f package.json ] || exit 0
faces=(
    node_modules/@expo-google-fonts/barlow-condensed/600SemiBold/BarlowCondensed_600SemiBold.ttf
    node_modules/@expo-google-fonts/barlow-condensed/500Medium/BarlowCondensed_500Medium.ttf
    node_modules/@expo-google-fonts/barlow/500Medium/Barlow_500Medium.ttf
)
stamp=node_modules/.kelvane-lock
installed=1
[ -f "$stamp" ] && cmp -s package-lock.json "$stamp" || installed=0
for f in "${faces[@]}"; do
    [ -s "$f" ] || installed=0
done
[ "$installed" = 1 ] && exit 0

npm ci --loglevel=error --no-audit --no-fund >/dev/null
for f in "${faces[@]}"; do
    if [ ! -s "$f" ]; then
        echo "fonts.sh: $f is missing after npm ci" >&2
        exit 1
    fi
done
cp package-lock.json "$stamp"
