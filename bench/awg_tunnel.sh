#!/usr/bin/env bash
# AmneziaWG through our layer against plain WireGuard between two network
# namespaces it creates and removes: throughput (iperf3), ping, the handshake
# with junk, the layer's memory and idle wake-ups, with our layer on both ends and on
# the client only, as a user has it (root only; takes about three
# minutes; nothing outside the namespaces changes).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target awg_tunnel_bench >&2
exec build/default/bench/awg_tunnel_bench
