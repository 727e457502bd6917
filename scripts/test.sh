#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite, then the
# suite again under ASan, UBSan and LeakSanitizer (build/sanitize;
# PELNO_SANITIZE=0 leaves it out), then every fuzz harness for a short while
# on its corpus (PELNO_FUZZ_SECONDS, default 20; 0 leaves the fuzzing out).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
ctest --preset default
if [[ "${PELNO_SANITIZE:-1}" != 0 ]]; then
    PELNO_PRESET=sanitize ./scripts/setup.sh
    ctest --preset sanitize
fi
fuzz_seconds="${PELNO_FUZZ_SECONDS:-20}"
if ((fuzz_seconds > 0)); then
    PELNO_PRESET=fuzz ./scripts/setup.sh
    ./scripts/fuzz.sh "$fuzz_seconds"
fi
