#!/usr/bin/env bash
# Connect and stop of pelno-tunneld against wg-quick up and down, with and
# without the kill switch: builds, then runs the comparison between two network
# namespaces it creates and removes (root only; nothing outside them changes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target connect_bench >&2
exec build/default/bench/connect_bench
