#!/usr/bin/env python3
"""The steps of the service's stops in connect_bench, from a perf trace.

Runs build/default/bench/connect_bench (arguments passed on) under
`perf record` (root; perf from linux-perf) with a few scheduler and system
call tracepoints, then splits each stop of the userspace engine into its
steps and prints their medians, without and with the kill switch:

  request   the bench's last ping ended .. the service's first step (the
            kill switch's netlink request, else its first program)
  table     with the kill switch: its netlink request .. the first ip
            program (the request and the service's steps in between), or
            the engine reaped .. the request when it comes last
  ip        the service's ip programs before it kills the engine
  engine    the kill .. the engine's process reaped (its device goes as its
            file closes: the kernel's part of the stop)
  total     request .. the later of the engine reaped and the table's request

The product's log is left alone: every figure comes from the kernel's trace.
"""
import collections
import os
import re
import statistics
import subprocess
import sys
import tempfile

EVENTS = ",".join(
    [
        "sched:sched_process_fork",
        "sched:sched_process_exec",
        "sched:sched_process_exit",
        "syscalls:sys_enter_kill",
        "syscalls:sys_enter_sendto",
        "syscalls:sys_enter_unlink",
    ]
)
LINE = re.compile(r"\s*(\S+)\s+(\d+)\s+\[\d+\]\s+([\d.]+):\s+(\S+):\s*(.*)")


def events(path):
    script = subprocess.run(
        ["perf", "script", "-i", path], capture_output=True, text=True, check=True
    ).stdout
    out = []
    for line in script.splitlines():
        m = LINE.match(line)
        if m:
            comm, pid, at, name, rest = m.groups()
            out.append((float(at) * 1000, comm, int(pid), name, rest, line))
    return out


def stops(trace):
    kills = collections.Counter(
        e[2] for e in trace if e[1] == "pelno-tunneld" and e[3].endswith("sys_enter_kill")
    )
    if not kills:
        return {}
    service = kills.most_common(1)[0][0]  # the main thread: it kills the engines
    pings = {}  # pid -> the ping's process (exec'd as ping)
    rows = {False: [], True: []}
    pending = None  # the stop being read: its first step and those since
    for at, comm, pid, name, rest, line in trace:
        if name.endswith("sched_process_exec") and "filename=/usr/bin/ping" in rest:
            pings[pid] = True
        elif name.endswith("sched_process_exit") and pings.pop(pid, False):
            pending = {"request": at, "forks": [], "table": None}
        if pending is None or pid != service:
            continue
        if name.endswith("sched_process_fork"):
            if "kill" not in pending:
                pending["forks"].append(at)
        elif name.endswith("sys_enter_kill") and "sig: 0x00000009" in rest:
            pending["kill"] = at
        elif name.endswith("sys_enter_sendto") and "addr_len: 0x0000000c" in rest:
            pending["table"] = at  # NETLINK_NETFILTER: the table's deletion
        elif name.endswith("sys_enter_unlink") and "kill" in pending and "reaped" not in pending:
            pending["reaped"] = at  # the engine's socket file, once its process is reaped
        if "reaped" in pending and (pending["table"] is not None or at - pending["reaped"] > 5):
            p = pending
            pending = None
            if not p["forks"]:
                continue
            table = p["table"]
            first = min(p["forks"][0], table) if table is not None else p["forks"][0]
            if table is None:
                step = 0.0
            elif table < p["forks"][0]:
                step = p["forks"][0] - table
            else:
                step = table - p["reaped"]
            rows[table is not None].append(
                {
                    "request": first - p["request"],
                    "table": step,
                    "ip": p["kill"] - p["forks"][0],
                    "engine": p["reaped"] - p["kill"],
                    "total": max(p["reaped"], table or 0) - p["request"],
                }
            )
    return rows


def main():
    if os.geteuid() != 0:
        sys.exit("stop_steps needs root (perf's tracepoints, connect_bench's namespaces)")
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    subprocess.run(
        ["cmake", "--build", "--preset", "default", "--target", "connect_bench", "pelno-tunneld"],
        cwd=root,
        check=True,
        stdout=sys.stderr,
    )
    bench = os.path.join(root, "build/default/bench/connect_bench")
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "perf.data")
        subprocess.run(
            ["perf", "record", "-q", "-a", "-e", EVENTS, "-o", data, "--", bench] + sys.argv[1:],
            check=True,
        )
        rows = stops(events(data))
    names = ["request", "table", "ip", "engine", "total"]
    print("the stop's steps, medians, ms")
    print("%-18s %6s" % ("", "stops") + "".join("%9s" % n for n in names))
    for guarded in (False, True):
        got = rows.get(guarded, [])
        if not got:
            continue
        label = "with kill switch" if guarded else "without"
        print(
            "%-18s %6d" % (label, len(got))
            + "".join("%9.1f" % statistics.median(r[n] for r in got) for n in names)
        )


if __name__ == "__main__":
    main()
