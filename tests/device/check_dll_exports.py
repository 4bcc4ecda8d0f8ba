#!/usr/bin/env python3
"""Checks a Windows DLL built with the maker's interface: every function of the operation table
is exported under its plain name (for 32 bits also as _name@N and name@N), and the DLL needs
nothing but Windows' own DLLs.

    check_dll_exports.py OBJDUMP DLL ARCH TABLE

Exits 77 (skipped) when the DLL or objdump is missing, which happens without the cross compilers.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(sys.argv[4])), "."))
import GenerateDeviceOps  # noqa: E402

SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "user32.dll", "advapi32.dll"}


def main():
    objdump, dll, arch, table = sys.argv[1:5]
    if not objdump or not os.path.exists(dll):
        print(f"SKIPPED: {dll} is not built (no MinGW-w64 cross compiler for {arch})")
        return 77
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    exports = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", text, re.M))
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", text)}
    wanted = []
    for op in GenerateDeviceOps.parse(table):
        if op["reach"] == "system":
            continue
        wanted.append(op["name"])
        if arch == "i686":
            n = GenerateDeviceOps.stack_bytes(op)
            wanted += [f"{op['name']}@{n}", f"_{op['name']}@{n}"]
    missing = [w for w in wanted if w not in exports]
    foreign = sorted(imports - SYSTEM_DLLS)
    for m in missing:
        print(f"{dll}: does not export {m}")
    for f in foreign:
        print(f"{dll}: needs {f} beside it")
    if not missing and not foreign:
        print(f"{dll}: {len(wanted)} exports, imports only {sorted(imports)}")
    return 1 if missing or foreign else 0


if __name__ == "__main__":
    sys.exit(main())
