#!/bin/sh
# Renders every screen in Russian and English to docs/screenshots/SCREEN-LANG.png,
# in a dark palette to SCREEN-LANG-dark.png and at scale 2 to SCREEN-LANG@2x.png.
# Usage: scripts/screenshots.sh [BUILD_DIR] [SCREEN...]   (default: build/default, every screen)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/default"}
[ $# -gt 0 ] && shift
tool="$build/tests/ui/ui_screenshot"
[ -x "$tool" ] || { echo "build first: $tool is missing" >&2; exit 1; }
screens=${*:-$("$tool" 2>&1 | sed -n 's/^screens: //p')}
mkdir -p "$root/docs/screenshots"
shot() { # SCREEN LANG SUFFIX DARK SCALE
    out="$root/docs/screenshots/$1-$2$3.png"
    QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 PELNO_SHOT_DARK=$4 QT_SCALE_FACTOR=$5 "$tool" "$1" "$2" "$out"
    echo "docs/screenshots/$1-$2$3.png"
}
for screen in $screens; do
    for lang in ru en; do
        shot "$screen" "$lang" "" 0 1 &
        shot "$screen" "$lang" "-dark" 1 1 &
        shot "$screen" "$lang" "@2x" 0 2 &
        wait
    done
done
