#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2
exec build/default/src/cli/pelnoctl "$@"
