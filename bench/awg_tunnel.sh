#!/usr/bin/env bash
# The AmneziaWG layer on a real path: two network namespaces joined by a veth
# pair, a stock wireguard-go in each, first talking directly (plain WireGuard,
# the baseline), then through a client's and a server's pelno-awg with 2.0
# parameters. Prints TCP throughput (iperf3, 5 s), the median of 51 pings, the handshake
# time with Jc = 0 and Jc = 128, the layers' peak resident memory and their
# wake-ups in 60 idle seconds (IDLE_SECONDS to change), each beside its baseline.
# Root only; everything happens inside the namespaces it creates and removes.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build --preset default --target pelno-awg >&2
awg="$PWD/build/default/src/awg/pelno-awg"
idle="${IDLE_SECONDS:-60}"
id=$$
s="awbs$id" c="awbc$id"
work="$(mktemp -d)"
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns delete "$s" 2>/dev/null || true
    ip netns delete "$c" 2>/dev/null || true
    rm -f "/var/run/wireguard/$s.sock" "/var/run/wireguard/$c.sock"
    rm -rf "$work"
}
trap cleanup EXIT
export WG_I_PREFER_BUGGY_USERSPACE_TO_POLISHED_KMOD=1

ip netns add "$s"
ip netns add "$c"
ip -n "$s" link add "v$s" type veth peer name "v$c" netns "$c"
ip -n "$s" address add 10.241.0.1/24 dev "v$s"
ip -n "$c" address add 10.241.0.2/24 dev "v$c"
for ns in "$s" "$c"; do ip -n "$ns" link set lo up; done
ip -n "$s" link set "v$s" up
ip -n "$c" link set "v$c" up
sk="$(wg genkey)" ck="$(wg genkey)"
sp="$(wg pubkey <<<"$sk")" cp="$(wg pubkey <<<"$ck")"

start_engine() { # ns name key address
    ip netns exec "$1" wireguard-go -f "$2" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [[ -S "/var/run/wireguard/$2.sock" ]] && break; sleep 0.05; done
    ip netns exec "$1" wg set "$2" private-key /dev/stdin <<<"$3"
    ip -n "$1" address add "$4" dev "$2"
    ip -n "$1" link set "$2" up
}
start_engine "$s" "$s" "$sk" 10.242.0.1/24
start_engine "$c" "$c" "$ck" 10.242.0.2/24
ip netns exec "$s" wg set "$s" listen-port 51820 peer "$cp" allowed-ips 10.242.0.2/32
ip netns exec "$s" iperf3 -s -D -1 >/dev/null 2>&1 || true

obfuscation() { # jc
    printf 'Jc = %s\nJmin = 40\nJmax = 1200\nS1 = 15\nS2 = 20\nS3 = 7\nS4 = 9\n' "$1"
    printf 'H1 = 100000-100999\nH2 = 200000-200999\nH3 = 300000-300999\nH4 = 400000-400999\n'
}

# A layer in namespace $1 with settings on a fifo kept open, so it lives until we end it.
start_layer() { # ns name settings...
    mkfifo "$work/$2.in"
    ip netns exec "$1" "$awg" <"$work/$2.in" >"$work/$2.out" 2>"$work/$2.err" &
    pids+=($!)
    eval "exec {fd_$2}>\"$work/$2.in\""
    local fd="fd_$2"
    printf '%s\nend\n' "$3" >&"${!fd}"
    for _ in $(seq 100); do grep -q '^ready' "$work/$2.out" 2>/dev/null && break; sleep 0.05; done
    echo "${pids[-1]}" >"$work/$2.pid"
}

handshake_ms() { # time from a fresh endpoint to the first ping answer
    ip netns exec "$c" wg set "$c" peer "$sp" remove
    local start end
    start=$(date +%s%N)
    ip netns exec "$c" wg set "$c" peer "$sp" endpoint "$1" allowed-ips 10.242.0.1/32
    ip netns exec "$c" ping -c 1 -W 5 10.242.0.1 >/dev/null
    end=$(date +%s%N)
    echo "scale=2; ($end - $start) / 1000000" | bc
}

measure() { # label endpoint
    local hs tput ping
    hs=$(handshake_ms "$2")
    ping=$(ip netns exec "$c" ping -c 51 -i 0.02 10.242.0.1 | sed -n 's/.*time=\([0-9.]*\) ms/\1/p' | sort -n | sed -n 26p)
    ip netns exec "$s" iperf3 -s -D -1 >/dev/null 2>&1 || true
    sleep 0.2
    tput=$(ip netns exec "$c" iperf3 -c 10.242.0.1 -t 5 -J | python3 -c 'import json,sys; print(round(json.load(sys.stdin)["end"]["sum_received"]["bits_per_second"]/1e6))')
    echo "$1 handshake_ms=$hs ping_median_ms=$ping tcp_mbit=$tput"
}

measure wireguard 10.241.0.1:51820
start_layer "$s" server "$(printf 'role = server\nengine = 127.0.0.1:51820\nnetwork = 0.0.0.0:51821\nengine-key = %s\npeer-key = %s\n%s' "$sp" "$cp" "$(obfuscation 0)")"
start_layer "$c" client "$(printf 'role = client\nengine = 127.0.0.1:0\nnetwork = 10.241.0.1:51821\nengine-key = %s\npeer-key = %s\n%s' "$cp" "$sp" "$(obfuscation 0)")"
endpoint=$(awk '/^ready/ {print $2}' "$work/client.out")
measure awg2-jc0 "$endpoint"
start_layer "$c" client128 "$(printf 'role = client\nengine = 127.0.0.1:0\nnetwork = 10.241.0.1:51821\nengine-key = %s\npeer-key = %s\n%s' "$cp" "$sp" "$(obfuscation 128)")"
endpoint=$(awk '/^ready/ {print $2}' "$work/client128.out")
measure awg2-jc128 "$endpoint"

layer=$(cat "$work/client128.pid")
memory() { awk '/VmHWM|RssAnon|RssFile/ {printf "%s %s kB  ", $1, $2}' "/proc/$1/status"; }
echo "client layer (Jc = 128): $(memory "$layer")"
echo "server layer: $(memory "$(cat "$work/server.pid")")"
# WireGuard sends a keepalive 10 s after the last data it received: let that pass first.
sleep 15
before=$(awk '/ctxt_switches/ {n += $2} END {print n}' /proc/$layer/status)
sleep "$idle"
after=$(awk '/ctxt_switches/ {n += $2} END {print n}' /proc/$layer/status)
echo "client layer wake-ups in $idle idle seconds: $((after - before)) (WireGuard keepalive off)"
