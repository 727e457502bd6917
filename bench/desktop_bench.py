#!/usr/bin/env python3
"""Start to first frame and idle memory of pelno beside a bare Qt Quick window,
under llvmpipe (OpenGL) and Qt's software renderer, and pelno's idle wake-ups
with the tunnel off and the window hidden.

Usage: bench/desktop_bench.py [BUILD_DIR] [--runs N] [--idle SECONDS] [--cold]
                              [--renderer llvmpipe|software|both] [--servers] [--loaded]
                              [--keyring] [--service]

Both programs run on a private Xvfb display with a private session bus and a
temporary home (file keychain, no tunnel service, so pelno opens with its
install guide over the home screen, as on its first start), the window shown
(not --tray), one after the other in turns so that load and caches favour
neither. With --service a stand-in for the tunnel service listens on its
socket (it takes connections and never answers), so the home screen opens
without the guide, as it does where the service is installed.

The first frame is what a user waits for: the first frame of the shown main
window that was rendered and swapped, timed from just before the program is
started. The same rule serves both programs, and it is seen two ways:
  - Qt's log: the render loop's first "frame rendered" report of a window
    (qt.scenegraph.time.renderloop), which it writes after the swap; the pass
    the threaded loop makes before the window is ready (all zero) is no frame;
  - the X server: the first damage of a mapped top-level window of at least
    300x300 after which it shows more than one colour (bench/first_damage).
The two must agree; the ratio to the bare window is given for each.

With --servers it also gives what the running program holds per server: its
RSS (software renderer, window shown) with a store of 10 subscriptions of
2,000 servers against one of 20 servers, in turns (bench/server_store writes
them; goal <= 1 KB a server); and the time from a click on the server card
to the first frame with the server list up, over the same two stores, under
each renderer (bench/server_list; goal <= 150 ms with 20,000 servers).

The programs keep their store in the file keychain; with --keyring pelno
keeps it in a private gnome-keyring on the bench's session bus instead, as
on a desktop, so that the start includes loading the Secret Service library
and the store's read through it.

Shader caches are kept between runs (one warm-up start per program and
renderer is not counted), as on every start after the first; --cold empties
them before each start.
"""
import argparse, os, re, select, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time

RENDERERS = {
    "llvmpipe": {"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe", "QSG_RHI_BACKEND": "opengl"},
    "software": {"QT_QUICK_BACKEND": "software"},
}
FRAME = re.compile(r"^\s*([\d.]+) .*(?:frame rendered in|Frame rendered with '\w+' renderloop in) (\d+)ms, "
                   r"(?:polish=\d+, )?sync=(\d+), render=(\d+), swap=(\d+)")


def first_frame(command, env, damage_tool, timeout=60.0, loaded=None):
    """Starts `command`; returns (seconds to the first frame by Qt's log,
    seconds by the X server's first damage, process). With a list as
    `loaded`, the program is stopped at its first frame while the libraries
    it has mapped by then are added to the list."""
    env = dict(env)
    env["QT_LOGGING_RULES"] = "qt.scenegraph.time.renderloop.debug=true"
    # Seconds on CLOCK_MONOTONIC, as time.monotonic() and first_damage read it.
    env["QT_MESSAGE_PATTERN"] = "%{time boot} %{category} %{message}"
    watcher = subprocess.Popen([damage_tool, "300", "300"], env=env, stdout=subprocess.PIPE, text=True)
    if watcher.stdout.readline().strip() != "ready":
        raise RuntimeError("first_damage did not start")
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + timeout
    logged = None
    pending = b""
    # Read without a buffer of Python's own, so that a program which hangs
    # before its first frame times out instead of hanging the bench.
    while logged is None and time.monotonic() < deadline:
        if not select.select([process.stderr], [], [], max(0.0, deadline - time.monotonic()))[0]:
            break
        chunk = os.read(process.stderr.fileno(), 65536)
        if not chunk:
            break
        *lines, pending = (pending + chunk).split(b"\n")
        for line in lines:
            frame = FRAME.search(line.decode(errors="replace"))
            if frame and any(int(frame.group(n)) for n in (2, 3, 4, 5)):
                logged = float(frame.group(1)) - started
                break
    if logged is None:
        process.kill()
        watcher.kill()
        raise RuntimeError("no frame from %s" % command[0])
    if loaded is not None:
        process.send_signal(signal.SIGSTOP)
        loaded.extend(mapped_libraries(process.pid))
        process.send_signal(signal.SIGCONT)
    # Keep reading its log so the program never blocks on a full pipe.
    subprocess.Popen(["cat"], stdin=process.stderr, stdout=subprocess.DEVNULL)
    try:
        seen = watcher.communicate(timeout=timeout)[0].split()
        damaged = float(seen[0]) - started
    except (subprocess.TimeoutExpired, IndexError, ValueError):
        watcher.kill()
        damaged = float("nan")
    return logged, damaged, process


def mapped_libraries(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return sorted({line.split()[-1] for line in maps if ".so" in line.rsplit("/", 1)[-1]})


def describe_loaded(name, libraries):
    """A line of counts and the Qt libraries and QML plugins by name."""
    qt = sorted(os.path.basename(l).split(".so")[0].replace("libQt6", "") for l in libraries
                if os.path.basename(l).startswith("libQt6"))
    plugins = sorted(os.path.relpath(l, l[:l.index("/qml/") + 5]) for l in libraries if "/qml/" in l)
    other = [l for l in libraries if "/plugins/" in l and "/qml/" not in l]
    return ("%s: %d libraries, %d Qt (%s), %d QML plugins (%s), %d Qt plugins (%s)"
            % (name, len(libraries), len(qt), " ".join(qt), len(plugins),
               " ".join(os.path.dirname(p) for p in plugins), len(other),
               " ".join(os.path.basename(o) for o in other)))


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


def listen_silently(path):
    """A socket at `path` that takes every connection and never answers:
    the tunnel service as pelno's start sees it, present."""
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(16)
    held = []

    def serve():
        while True:
            held.append(server.accept()[0])

    threading.Thread(target=serve, daemon=True).start()
    return server


def start_keyring(home, address):
    """gnome-keyring's secrets on the private bus, its login keyring
    unlocked with a password given on its standard input."""
    root = os.path.join(home, "keyring")
    runtime = os.path.join(root, "run")
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, HOME=root, XDG_DATA_HOME=os.path.join(root, "data"),
               XDG_CONFIG_HOME=os.path.join(root, "config"), XDG_CACHE_HOME=os.path.join(root, "cache"),
               XDG_RUNTIME_DIR=runtime, DBUS_SESSION_BUS_ADDRESS=address)
    env.pop("DISPLAY", None)
    daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                              env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    daemon.stdin.write(b"bench-keyring-password")
    daemon.stdin.close()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        names = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"],
                               env=env, capture_output=True, text=True).stdout
        if "org.freedesktop.secrets" in names:
            return daemon
        time.sleep(0.1)
    daemon.kill()
    sys.exit("gnome-keyring-daemon did not appear on the private bus")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=os.path.join(os.path.dirname(__file__), "..", "build", "default"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--idle", type=float, default=30.0)
    parser.add_argument("--cold", action="store_true", help="empty the shader caches before each start")
    parser.add_argument("--renderer", choices=("llvmpipe", "software", "both"), default="both")
    parser.add_argument("--servers", action="store_true", help="also measure the memory per stored server")
    parser.add_argument("--keyring", action="store_true",
                        help="the store in a private gnome-keyring instead of the file keychain")
    parser.add_argument("--service", action="store_true",
                        help="a stand-in for the tunnel service on its socket: no install guide")
    parser.add_argument("--loaded", action="store_true",
                        help="also list the libraries and QML plugins each program has mapped at its first frame")
    args = parser.parse_args()
    pelno = os.path.join(args.build, "src", "desktop", "pelno")
    bare = os.path.join(args.build, "bench", "bare_window")
    damage_tool = os.path.join(args.build, "bench", "first_damage")
    store_tool = os.path.join(args.build, "bench", "server_store")
    list_tool = os.path.join(args.build, "bench", "server_list")
    for program in (pelno, bare, damage_tool, store_tool, list_tool):
        if not os.access(program, os.X_OK):
            sys.exit("build first: %s is missing (first_damage needs libxdamage-dev)" % program)
    renderers = ("llvmpipe", "software") if args.renderer == "both" else (args.renderer,)

    home = tempfile.mkdtemp(prefix="pelno-bench-")
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700)
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    display = ":" + xvfb.stdout.readline().strip()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    keyring = None
    if args.keyring:
        keyring = start_keyring(home, address)
    env = {k: v for k, v in os.environ.items()
           if k not in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "LC_ALL", "QT_QUICK_BACKEND", "QSG_RHI_BACKEND",
                        "QSG_RENDER_LOOP", "LIBGL_ALWAYS_SOFTWARE", "GALLIUM_DRIVER")}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               PELNO_KEYCHAIN="file", PELNO_TUNNELD_SOCKET=os.path.join(home, "no-service.sock"),
               DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address, LANG="ru_RU.UTF-8", LANGUAGE="ru")
    if args.keyring:
        del env["PELNO_KEYCHAIN"]
    if args.service:
        listen_silently(env["PELNO_TUNNELD_SOCKET"])
    results = {}
    loaded = []
    programs = (("bare", [bare]), ("pelno", [pelno]))
    try:
        for renderer in renderers:
            renv = dict(env, **RENDERERS[renderer])
            if args.loaded:
                for name, command in programs:
                    libraries = []
                    stop(first_frame(command, renv, damage_tool, loaded=libraries)[2])
                    loaded.append(describe_loaded("%s, %s, at its first frame" % (name, renderer), libraries))
            logged = {name: [] for name, _ in programs}
            damaged = {name: [] for name, _ in programs}
            memory = {name: [] for name, _ in programs}
            # A warm-up start of each fills the caches; then they alternate.
            for run in range(args.runs + (0 if args.cold else 1)):
                for name, command in programs:
                    if args.cold:
                        shutil.rmtree(env["XDG_CACHE_HOME"], ignore_errors=True)
                    log_s, damage_s, process = first_frame(command, renv, damage_tool)
                    time.sleep(3)
                    if args.cold or run > 0:
                        logged[name].append(log_s)
                        damaged[name].append(damage_s)
                        memory[name].append(rss_kib(process.pid))
                    stop(process)
            results[renderer] = (logged, damaged, memory)

        per_server = None
        opening = {}
        if args.servers:
            stores = {}
            for name, subscriptions, each in (("few", 1, 20), ("many", 10, 2000)):
                data = os.path.join(home, "store-" + name)
                subprocess.run([store_tool, os.path.join(data, "pelno"), str(subscriptions), str(each)],
                               check=True, stdout=subprocess.DEVNULL)
                stores[name] = (data, subscriptions * each)
            held = {"few": [], "many": []}
            for _ in range(args.runs):
                for name, (data, _count) in stores.items():
                    senv = dict(env, XDG_DATA_HOME=data, **RENDERERS["software"])
                    process = subprocess.Popen([pelno], env=senv, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    time.sleep(6)  # the store read and the window drawn
                    held[name].append(rss_kib(process.pid))
                    stop(process)
            few, many = statistics.median(held["few"]), statistics.median(held["many"])
            per_server = (few, many, (many - few) * 1024 / (stores["many"][1] - stores["few"][1]))
            for renderer in renderers:
                # The two windows in one process, the openings in turns; the
                # large store first, so its first opening also reads the sheet's file.
                order = ("many", "few")
                done = subprocess.run([list_tool, str(args.runs)]
                                      + [os.path.join(stores[name][0], "pelno") for name in order],
                                      env=dict(env, **RENDERERS[renderer]), check=True, capture_output=True,
                                      text=True, timeout=300)
                for line, name in zip(done.stdout.splitlines(), order):
                    fields = line.split()
                    times = [float(t) for t in fields[2:]]
                    opening.setdefault(renderer, {})[name] = (int(fields[1]), times[0], times[1:])

        process = subprocess.Popen([pelno, "--tray"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(5)  # start-up done, no window
        before = context_switches(process.pid)
        time.sleep(args.idle)
        wakeups = context_switches(process.pid) - before
        stop(process)
    finally:
        for helper in (keyring, bus, xvfb):
            if helper:
                stop(helper)
        shutil.rmtree(home, ignore_errors=True)

    median = statistics.median
    for line in loaded:
        print(line)
    print("start to the first frame of the shown main window, medians of %d alternating runs%s%s, %s"
          % (args.runs, ", cold caches" if args.cold else "",
             ", pelno's store in a private gnome-keyring" if args.keyring else "",
             "the tunnel service listening" if args.service else "no tunnel service (the install guide shown)"))
    print("%-34s %9s %9s %7s  (goal <= 1.5)" % ("", "pelno ms", "bare ms", "ratio"))
    for renderer, (logged, damaged, memory) in results.items():
        for how, values in (("swapped (Qt's log)", logged), ("first damage (X server)", damaged)):
            p, b = median(values["pelno"]), median(values["bare"])
            print("%-34s %9.0f %9.0f %7.2f" % ("%s, %s" % (renderer, how), p * 1000, b * 1000, p / b))
        gaps = [abs(l - d) * 1000 for name in logged for l, d in zip(logged[name], damaged[name])]
        print("%-34s %9.1f ms (largest, any run)" % ("%s, log and damage differ by" % renderer, max(gaps)))
    for renderer, (_, _, memory) in results.items():
        p, b = median(memory["pelno"]) / 1024, median(memory["bare"]) / 1024
        print("idle RSS, %s (median): pelno %.1f MiB, bare window %.1f MiB, ratio %.2f (goal <= 1.5)"
              % (renderer, p, b, p / b))
    if per_server:
        few, many, each = per_server
        print("RSS with 20,000 servers stored: %.1f MiB, with 20: %.1f MiB; %.0f bytes a server (goal <= 1024)"
              % (many / 1024, few / 1024, each))
    for renderer, by_store in opening.items():
        (few_count, few_first, few_times), (many_count, many_first, many_times) = by_store["few"], by_store["many"]
        p, b = median(many_times), median(few_times)
        print("opening the server list, %s: %d servers %.0f ms (first %.0f), %d servers %.0f ms (first %.0f), "
              "ratio %.2f (goal <= 150 ms)" % (renderer, many_count, p, many_first, few_count, b, few_first, p / b))
    print("idle wake-ups, window hidden, tunnel off: %d context switches in %.0f s" % (wakeups, args.idle))


if __name__ == "__main__":
    main()
