#!/usr/bin/env python3
"""Every QML module the desktop program imports comes from a Debian package that
scripts/packages.txt lists. A module that is missing at run time ends the
program when a screen first needs it, so this is checked before it runs.

qml_packages_test.py SCANNER QML_DIR SOURCES PACKAGES [--drop PACKAGE]
(--drop leaves a package out of the list, to see the check fail.)
"""
import json
import pathlib
import subprocess
import sys

OWN = {"Pelno"}
# Styles Qt Quick Controls picks by platform; none of them exists on Linux.
OTHER_PLATFORMS = {"QtQuick.Controls.Windows", "QtQuick.Controls.macOS", "QtQuick.Controls.iOS"}


def scan(scanner, root, qml_dir):
    out = subprocess.run([scanner, "-rootPath", str(root), "-importPath", qml_dir],
                         check=True, capture_output=True, text=True).stdout
    return [entry for entry in json.loads(out) if entry.get("type") == "module"]


def owner(path):
    # The module's qmldir, not its folder: folders are shared by several packages.
    done = subprocess.run(["dpkg-query", "-S", str(pathlib.Path(path) / "qmldir")],
                          capture_output=True, text=True)
    if done.returncode != 0:
        return None
    return done.stdout.split(":", 1)[0].strip()


def listed(packages, dropped):
    names = set()
    for line in pathlib.Path(packages).read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            names.add(line)
    return names - set(dropped)


def main(argv):
    scanner, qml_dir, sources, packages = argv[:4]
    dropped = argv[argv.index("--drop") + 1:] if "--drop" in argv else []
    wanted = listed(packages, dropped)
    modules = {}
    pending = [pathlib.Path(sources)]
    scanned = set()
    # Modules that ship QML sources bring their own imports.
    while pending:
        root = pending.pop()
        if root in scanned:
            continue
        scanned.add(root)
        for entry in scan(scanner, root, qml_dir):
            name = entry["name"]
            if name in modules or name in OWN:
                continue
            modules[name] = entry.get("path")
            if entry.get("path") and any(pathlib.Path(entry["path"]).glob("*.qml")):
                pending.append(pathlib.Path(entry["path"]))

    faults = []
    for name, path in sorted(modules.items()):
        if path is None:
            if name not in OTHER_PLATFORMS:
                faults.append(f"{name}: not installed, so no package provides it")
            continue
        package = owner(path)
        if package is None:
            faults.append(f"{name}: {path} belongs to no Debian package")
        elif package not in wanted:
            faults.append(f"{name}: package {package} is not in {packages}")
        else:
            print(f"{name}: {package}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if not modules:
        print("qmlimportscanner found no modules", file=sys.stderr)
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
