#!/bin/sh
# Renders every screen in Russian and English to docs/screenshots/SCREEN-LANG.png.
# Usage: scripts/screenshots.sh [BUILD_DIR] [SCREEN...]   (default: build/default, every screen)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
[ $# -gt 0 ] && shift
tool="$build/tests/ui/ui_screenshot"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
screens=${*:-$("$tool" 2>&1 | sed -n 's/^screens: //p')}
mkdir -p "$root/docs/screenshots"
for screen in $screens; do
    for lang in ru en; do
        QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 "$tool" "$screen" "$lang" "$root/docs/screenshots/$screen-$lang.png"
        echo "docs/screenshots/$screen-$lang.png"
    done
done
