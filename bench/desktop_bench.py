#!/usr/bin/env python3
"""Start to first frame and idle memory of pelno beside a bare Qt Quick window,
measured side by side in one run, and pelno's idle wake-ups with the tunnel
off and the window hidden.

Usage: bench/desktop_bench.py [BUILD_DIR] [--runs N] [--idle SECONDS]

Both programs run on a private Xvfb display with a private session bus and a
temporary home (file keychain, no tunnel service). The first frame is the
first frame the scene graph reports drawing (qt.scenegraph.time.renderloop),
timed from just before the program is started.
"""
import argparse, datetime, os, re, shutil, signal, statistics, subprocess, sys, tempfile, time

def first_frame(command, env, timeout=30.0):
    """Starts `command`; returns (seconds to first frame, process)."""
    env = dict(env)
    env["QT_LOGGING_RULES"] = "qt.scenegraph.time.renderloop.debug=true"
    env["QT_MESSAGE_PATTERN"] = "%{time yyyy-MM-ddTHH:mm:ss.zzz} %{category} %{message}"
    started = datetime.datetime.now()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        line = process.stderr.readline()
        if not line:
            break
        # The render loop reports an empty pass before the window is exposed;
        # the first frame is the first one that drew or swapped anything.
        drawn = re.search(r"frame rendered in \d+ms, sync=\d+, render=(\d+), swap=(\d+)", line)
        if drawn and (int(drawn.group(1)) or int(drawn.group(2))):
            stamp = datetime.datetime.strptime(line.split(" ", 1)[0], "%Y-%m-%dT%H:%M:%S.%f")
            # Keep reading its log so the program never blocks on a full pipe.
            subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
            return (stamp - started).total_seconds(), process
    process.kill()
    raise RuntimeError("no frame from %s" % command[0])

def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def context_switches(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/status" % (pid, task)) as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                    total += int(line.split()[1])
    return total

def stop(process):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "default"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=30.0)
    args = parser.parse_args()
    pelno = os.path.join(args.build, "src", "app", "pelno")
    bare = os.path.join(args.build, "bench", "bare_window")
    for program in (pelno, bare):
        if not os.access(program, os.X_OK):
            sys.exit("build first: %s is missing" % program)

    home = tempfile.mkdtemp(prefix="pelno-bench-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, text=True)
    address = bus.stdout.readline().strip()
    env = {k: v for k, v in os.environ.items() if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LC_ALL")}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               PELNO_KEYCHAIN="file", PELNO_TUNNELD_SOCKET=os.path.join(home, "no-service.sock"),
               DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address, LANG="ru_RU.UTF-8", LANGUAGE="ru")
    try:
        frames = {"pelno": [], "bare": []}
        memory = {"pelno": [], "bare": []}
        # Alternate the two so that caches and load favour neither.
        for _ in range(args.runs):
            for name, command in (("bare", [bare]), ("pelno", [pelno])):
                seconds, process = first_frame(command, env)
                time.sleep(3)
                frames[name].append(seconds)
                memory[name].append(rss_kib(process.pid))
                stop(process)

        process = subprocess.Popen([pelno, "--tray"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)  # start-up done, no window
        before = context_switches(process.pid)
        time.sleep(args.idle)
        wakeups = context_switches(process.pid) - before
        stop(process)
    finally:
        for helper in (bus, xvfb):
            stop(helper)
        shutil.rmtree(home, ignore_errors=True)

    median = {name: statistics.median(values) for name, values in frames.items()}
    rss = {name: statistics.median(values) for name, values in memory.items()}
    print("start to first frame (median of %d): pelno %.0f ms, bare window %.0f ms, ratio %.2f (goal <= 1.5)"
          % (args.runs, median["pelno"] * 1000, median["bare"] * 1000, median["pelno"] / median["bare"]))
    print("idle RSS (median): pelno %.1f MiB, bare window %.1f MiB, ratio %.2f (goal <= 1.5)"
          % (rss["pelno"] / 1024, rss["bare"] / 1024, rss["pelno"] / rss["bare"]))
    print("idle wake-ups, window hidden, tunnel off: %d context switches in %.0f s" % (wakeups, args.idle))

if __name__ == "__main__":
    main()
