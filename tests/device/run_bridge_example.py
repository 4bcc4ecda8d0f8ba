#!/usr/bin/env python3
"""Runs one example of examples/ against libtessaline-bridge.so under wine64, with the simulator
built as a Windows DLL and COM3 mapped to a pseudo-terminal in the tl310.ini of a settings folder
in the build tree.

    run_bridge_example.py BUILD_DIR COMMAND...

Exits 77 (skipped), saying why, where wine64 or the cross-built files are missing.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import threading

SKIP = 77


def find_wine64():
    found = shutil.which("wine64")
    if found:
        return found
    for candidate in ("/usr/lib/wine/wine64",):
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    command = sys.argv[2:]
    lib = build / "lib"
    if not find_wine64():
        print("wine64 is not installed (Debian package wine64): the bridge cannot run here")
        return SKIP
    for f in ("libtessaline-bridge.so", "tl310-dllhost-x86_64.exe", "Tessaline-sim-x86_64.dll"):
        if not (lib / f).exists():
            print(f"{lib / f} was not built (no MinGW-w64 cross compiler)")
            return SKIP

    master, slave = os.openpty()
    # The slave stays open here too: with no slave open, the master reads nothing but EIO.
    pty = os.ttyname(slave)
    home = build / "solib-home"
    home.mkdir(exist_ok=True)
    (home / "tl310.ini").write_text(f"[Ports]\nCOM3={pty}\n", encoding="ascii")

    received = bytearray()

    def drain():
        while True:
            try:
                data = os.read(master, 4096)
            except OSError:
                return
            if not data:
                return
            received.extend(data)

    reader = threading.Thread(target=drain, daemon=True)
    reader.start()

    env = dict(os.environ)
    for name in ("WINEPREFIX", "TL310_DEVICE_LIBRARY", "TESSALINE_HOST_DIR"):
        env.pop(name, None)
    env.update(TL310_HOME=str(home), TESSALINE_DLL=str(lib / "Tessaline-sim-x86_64.dll"),
               TESSALINE_BRIDGE_LIBRARY=str(lib / "libtessaline-bridge.so"))
    run = subprocess.run(command + ["3"], env=env, capture_output=True, text=True, timeout=900)
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    os.close(slave)
    os.close(master)
    reader.join(10)
    if run.returncode != 0:
        print(f"the example ended with {run.returncode}")
        return 1
    if not run.stdout.rstrip().endswith("done"):
        print("the example did not finish")
        return 1
    # The library's wake byte arrived at the other end: the port really was the mapped pty.
    if b"\x05" not in received:
        print(f"nothing of the library reached {pty}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
