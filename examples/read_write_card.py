#!/usr/bin/env python3
"""Drives the card issuer from Python through libtessaline-bridge with ctypes: connects on a COM
port, writes a holder record to the card on the reader and reads it back, reads the four blocks
of one sector, and disconnects.

    python3 read_write_card.py [COM-PORT-NUMBER] [PATH-OF-libtessaline-bridge.so]

The library path defaults to TESSALINE_BRIDGE_LIBRARY, else the installed one (pkg-config
--variable=libdir tessaline-bridge). Exits 0 when every step worked.
"""
import ctypes
import os
import subprocess
import sys

BRIDGE_CODES = range(9901, 9908)  # GetRecentErrCode() for failures of the bridge itself


def library_path(argv):
    if len(argv) > 2:
        return argv[2]
    if os.environ.get("TESSALINE_BRIDGE_LIBRARY"):
        return os.environ["TESSALINE_BRIDGE_LIBRARY"]
    libdir = subprocess.run(["pkg-config", "--variable=libdir", "tessaline-bridge"], check=True,
                            capture_output=True, text=True).stdout.strip()
    return os.path.join(libdir, "libtessaline-bridge.so")


def load(path):
    lib = ctypes.CDLL(path)
    i32, p32 = ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)
    for name, result, args in [
        ("OpenCommPort", i32, [i32, i32]),
        ("CallClock", i32, [i32, i32]),
        ("GetClockModel", i32, [i32, p32, ctypes.POINTER(ctypes.c_double), p32]),
        ("WriteAllICCard", i32, [i32, ctypes.c_char_p, ctypes.c_char_p] + [i32] * 6),
        ("ReadICCard", i32, [i32, ctypes.c_char_p, ctypes.c_char_p, p32, p32, p32]),
        ("ReadCardMessage", i32, [i32, ctypes.POINTER(ctypes.c_uint8), i32]),
        ("DisConnectClock", i32, [i32]),
        ("GetRecentErrCode", i32, []),
        ("TessalineCloseHandle", None, [i32]),
        ("TessalineBridgeErrorText", ctypes.c_char_p, []),
    ]:
        f = getattr(lib, name)
        f.restype, f.argtypes = result, args
    return lib


class StepFailed(Exception):
    pass


def main(argv):
    port = int(argv[1]) if len(argv) > 1 else 1
    lib = load(library_path(argv))

    def check(ok, step):
        # Booleans: only the low byte of the result counts.
        if not ok & 0xFF:
            code = lib.GetRecentErrCode()
            why = f" (bridge: {lib.TessalineBridgeErrorText().decode()})" if code in BRIDGE_CODES else ""
            raise StepFailed(f"{step} failed: code {code}{why}")

    card_no, name = b"20270103", "李四".encode("gb2312")
    h = lib.OpenCommPort(port, 9600)
    if h == -1:
        check(0, "OpenCommPort")
    try:
        check(lib.CallClock(h, 1), "CallClock")
        model, flag, version = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_double()
        check(lib.GetClockModel(h, ctypes.byref(model), ctypes.byref(version), ctypes.byref(flag)), "GetClockModel")
        print(f"issuer model {model.value}, version {version.value:.2f}")

        check(lib.WriteAllICCard(h, card_no, name, 54321, 3, 0, 0, 2, 0), "WriteAllICCard")
        no, holder = ctypes.create_string_buffer(50), ctypes.create_string_buffer(50)
        money, times, style = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        check(lib.ReadICCard(h, no, holder, ctypes.byref(money), ctypes.byref(times), ctypes.byref(style)),
              "ReadICCard")
        print(f"card {no.value.decode()}, holder {holder.value.decode('gb2312')}, money {money.value}")
        if (no.value, holder.value, money.value, times.value, style.value) != (card_no, name, 54321, 3, 2):
            raise StepFailed("the card read back is not the card written")

        sector = 6
        for b in range(4):
            block = (ctypes.c_uint8 * 16)()
            check(lib.ReadCardMessage(h, block, sector * 4 + b), "ReadCardMessage")
            print(f"block {sector * 4 + b:2}: {bytes(block).hex(' ').upper()}")
    except StepFailed:
        # The handle is a Windows handle inside the host: never os.close() it.
        lib.TessalineCloseHandle(h)
        raise
    # DisConnectClock gives the port up itself.
    check(lib.DisConnectClock(h), "DisConnectClock")
    print("done")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except StepFailed as e:
        sys.exit(str(e))
