#!/usr/bin/env bash
# Fetches the pinned font packages named in package.json (once).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f package.json ] || exit 0
stamp=node_modules/.kelvane-lock
if [ -f "$stamp" ] && cmp -s package-lock.json "$stamp"; then
    exit 0
fi
npm ci --silent --no-audit --no-fund >/dev/null
cp package-lock.json "$stamp"
