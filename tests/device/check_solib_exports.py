#!/usr/bin/env python3
"""Checks libtessaline-bridge.so as a program sees it: it exports the library's functions of the
operation table and its own three, and nothing else (no C++ of the bridge to clash with the
program's); its soname is its file name; it carries no run path; it needs no Qt.

    check_solib_exports.py LIBRARY TABLE
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[2])))
import GenerateDeviceOps  # noqa: E402


def main():
    library, table = sys.argv[1:3]
    symbols = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True,
                             text=True).stdout
    exported = {line.split()[-1] for line in symbols.splitlines() if line.split()[1:2] == ["T"]}
    others = {line.split()[-1] for line in symbols.splitlines() if line.split()[1:2] not in (["T"],)}
    wanted = {op["name"] for op in GenerateDeviceOps.parse(table) if op["reach"] != "system"}
    wanted |= set(GenerateDeviceOps.BRIDGE_FUNCTIONS)
    dynamic = subprocess.run(["readelf", "-d", library], check=True, capture_output=True, text=True).stdout
    soname = re.findall(r"\(SONAME\).*\[(.*)\]", dynamic)
    needed = re.findall(r"\(NEEDED\).*\[(.*)\]", dynamic)
    problems = [f"does not export {n}" for n in sorted(wanted - exported)]
    problems += [f"exports {n} too" for n in sorted((exported | others) - wanted)]
    if soname != [os.path.basename(library)]:
        problems.append(f"soname {soname}, not its file name")
    if re.search(r"\((RPATH|RUNPATH)\)", dynamic):
        problems.append("carries a run path")
    problems += [f"needs {n}" for n in needed if n.startswith("libQt")]
    for p in problems:
        print(f"{library}: {p}")
    if not problems:
        print(f"{library}: exports the {len(wanted)} functions and nothing else; needs {needed}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
