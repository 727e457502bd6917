#!/usr/bin/env bash
# Installs what is missing, builds and installs Pelno, makes sure its tunnel
# service runs, then starts the desktop program (or, with no display or no
# desktop program in this build, pelnoctl) with the given arguments. A second
# run finds everything in place and starts at once.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh >&2

as_root=()
if [[ $(id -u) -ne 0 ]]; then as_root=(sudo); fi
build=build/default
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
say() { echo "run: $*" >&2; }

# Only what changed is copied; a new service program means a restart below.
installed=$("${as_root[@]}" cmake --install "$build")
service_changed=0
if grep -q '^-- Installing: .*pelno-tunneld' <<<"$installed"; then service_changed=1; fi

# The socket belongs to the group pelno: the user behind sudo joins it.
if ! getent group pelno >/dev/null; then
    "${as_root[@]}" groupadd --system pelno
    say "created the system group pelno"
fi
user=${SUDO_USER:-$(id -un)}
if [[ $user != root ]] && ! id -nG "$user" | tr ' ' '\n' | grep -qx pelno; then
    "${as_root[@]}" usermod -aG pelno "$user"
    say "added $user to the group pelno (it counts from the next login)"
fi

socket=/run/pelno/tunneld.sock
if [[ -d /run/systemd/system ]]; then
    if ((service_changed)) || ! systemctl is-enabled --quiet pelno-tunneld 2>/dev/null; then
        "${as_root[@]}" systemctl daemon-reload
        "${as_root[@]}" systemctl enable --now pelno-tunneld
        if ((service_changed)); then "${as_root[@]}" systemctl restart pelno-tunneld; fi
    elif ! systemctl is-active --quiet pelno-tunneld; then
        "${as_root[@]}" systemctl start pelno-tunneld
    fi
else
    # No systemd: the service runs in the background, its pid and log kept here.
    pidfile=/run/pelno/run.pid
    log=/var/log/pelno-tunneld.log
    running=0
    if pid=$(cat "$pidfile" 2>/dev/null) && "${as_root[@]}" kill -0 "$pid" 2>/dev/null; then running=1; fi
    if ((running && service_changed)); then
        "${as_root[@]}" kill "$pid"
        while "${as_root[@]}" kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
        running=0
    fi
    if ((!running)); then
        "${as_root[@]}" mkdir -p /run/pelno
        "${as_root[@]}" sh -c 'nohup "$1" --socket "$2" --state /var/lib/pelno --socket-group pelno >>"$3" 2>&1 & echo $! >"$4"' \
            sh "$prefix/sbin/pelno-tunneld" "$socket" "$log" "$pidfile"
        say "started pelno-tunneld in the background (no systemd here); its log is $log"
        for _ in $(seq 50); do [[ -S $socket ]] && break; sleep 0.1; done
    fi
fi

if [[ -x $prefix/bin/pelno && -n ${DISPLAY:-${WAYLAND_DISPLAY:-}} ]]; then
    exec "$prefix/bin/pelno" "$@"
fi
exec "$prefix/bin/pelnoctl" "$@"
