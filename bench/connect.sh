#!/usr/bin/env bash
# Connect and stop of pelno-tunneld against wg-quick up and down, with and
# without the kill switch, then the kill switch's own step on stop: builds,
# then runs the comparisons in network namespaces they create and remove
# (root only; nothing outside them changes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target connect_bench kill_switch_bench >&2
build/default/bench/connect_bench "$@"
exec build/default/bench/kill_switch_bench
