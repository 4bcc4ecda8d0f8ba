#!/usr/bin/env python3
"""Generates the C++ views of DeviceOps.table.

    GenerateDeviceOps.py TABLE OUTDIR

writes OUTDIR/device/DeviceOps.inc, DeviceOpTable.h, DeviceExports-i686.def, and for the Linux library that
reaches the Windows one through Wine its C declarations (tessaline-bridge-functions.h) and the list of
what it exports (tessaline-bridge.map), rewriting a file only when its text changes so that an unchanged
table rebuilds nothing.
"""
import pathlib
import re
import sys

TEXT_IN_MAX = 1024  # bytes of an input string, its terminating NUL included
MAX_ARGS = 15

SCALARS = {"i32": ("int32_t", 4), "f64": ("double", 8), "i64": ("int64_t", 8)}
RESULTS = {  # kind in the table: (kind in C++, DeviceLibrary type, C type)
    "handle": ("Handle", "int32_t", "int32_t"),
    "bool": ("Bool", "bool", "int32_t"),
    "void": ("Void", "void", "void"),
    "int": ("Int", "int32_t", "int32_t"),
}
REACH = {"library": "Library", "link": "Link", "card": "Card", "-": "None", "system": "System"}
WRITES = {"-": "None", "block": "Block", "record": "Record"}


class TableError(Exception):
    pass


def parse_arg(text, where):
    m = re.fullmatch(r"(?:(in|out|inout)\s+)?(i32|f64|i64|text|bytes)(?:\[(\w+)(?:<=(\d+))?\])?\s+(\w+)", text)
    if not m:
        raise TableError(f"{where}: cannot read argument '{text}'")
    direction, kind, size, bound, name = m.groups()
    arg = {"dir": direction or "in", "type": kind, "name": name, "size": 0, "size_arg": None}
    if kind in SCALARS:
        if size:
            raise TableError(f"{where}: scalar '{name}' has a size")
    elif arg["dir"] == "in" and kind == "text":
        if size:
            raise TableError(f"{where}: input text '{name}' has a size")
        arg["size"] = TEXT_IN_MAX
    elif not size:
        raise TableError(f"{where}: buffer '{name}' needs its size")
    elif size.isdigit():
        arg["size"] = int(size)
    else:
        if not bound or arg["dir"] != "out":
            raise TableError(f"{where}: '{name}' sized by '{size}' needs an out direction and a bound")
        arg["size_arg"] = size
        arg["size"] = int(bound)
    if arg["type"] not in SCALARS and arg["dir"] == "inout":
        raise TableError(f"{where}: buffer '{name}' cannot be inout")
    if arg["type"] in SCALARS and arg["dir"] == "in" and arg["size"]:
        raise TableError(f"{where}: bad scalar '{name}'")
    if not 0 <= arg["size"] <= 0xFFFF:
        raise TableError(f"{where}: size of '{name}' out of range")
    return arg


def parse(path):
    ops = []
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        where = f"{path}:{number}"
        fields = line.split(None, 4)
        if len(fields) < 4:
            raise TableError(f"{where}: expected name, result, reach, writes and arguments")
        name, result, reach, writes = fields[:4]
        if result not in RESULTS or reach not in REACH or writes not in WRITES:
            raise TableError(f"{where}: unknown result, reach or writes")
        args = [parse_arg(a.strip(), where) for a in fields[4].split(",")] if len(fields) > 4 else []
        names = [a["name"] for a in args]
        if len(set(names)) != len(names) or len(args) > MAX_ARGS:
            raise TableError(f"{where}: repeated names or too many arguments")
        for a in args:
            if a["size_arg"] is not None:
                if a["size_arg"] not in names:
                    raise TableError(f"{where}: '{a['size_arg']}' is not an argument")
                target = args[names.index(a["size_arg"])]
                if target["type"] != "i32" or target["dir"] != "in":
                    raise TableError(f"{where}: '{a['size_arg']}' must be an input i32")
                a["size_arg"] = names.index(a["size_arg"])
        if writes == "block" and "blockCode" not in names:
            raise TableError(f"{where}: a block write needs the argument blockCode")
        if reach == "-" and names and names[0] == "h":
            raise TableError(f"{where}: an operation on the handle h goes somewhere: give its reach")
        ops.append({"name": name, "result": result, "reach": reach, "writes": writes, "args": args})
    if len({o["name"] for o in ops}) != len(ops):
        raise TableError(f"{path}: an operation is listed twice")
    return ops


def c_type(arg):
    if arg["type"] in SCALARS:
        base = SCALARS[arg["type"]][0]
        return base + " " if arg["dir"] == "in" else base + " *"
    base = "char" if arg["type"] == "text" else "uint8_t"
    return f"const {base} *" if arg["dir"] == "in" else f"{base} *"


def unpack(index, arg):
    if arg["type"] in SCALARS:
        suffix = "" if arg["dir"] == "in" else "p"
        return f"c.{arg['type']}{suffix}({index})"
    what = arg["type"] + ("" if arg["dir"] == "in" else "Out")
    return f"c.{what}({index})"


def stack_bytes(op):
    return sum(8 if a["type"] in SCALARS and a["dir"] == "in" and a["type"] != "i32" else 4 for a in op["args"])


def inc_text(ops):
    out = [
        "// Generated by GenerateDeviceOps.py from DeviceOps.table: edit the table, not this file.",
        "//",
        "// One line per operation: TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack,",
        "// reach, writes, blockArg). Define TL_DEVICE_OP, then include this file; it undefines the",
        "// macro at its end. Define TL_SKIP_<name> first to leave an operation out.",
        "//   kind      Handle, Bool, Void or Int",
        "//   ret       the DeviceLibrary result type; cret the C function's",
        "//   params    the parameter list, in parentheses; args the same names as a call's arguments",
        "//   slots     the addresses of the parameters, in parentheses (TL_LIST strips them)",
        "//   unpack    the arguments of a call taken from a decoded call frame named c",
        "//   reach     Library, Link, Card or None; writes None, Block or Record; blockArg the",
        "//             argument naming the written block (0 if none)",
        "#ifndef TL_LIST",
        "#define TL_LIST(...) __VA_ARGS__",
        "#endif",
    ]
    for op in (o for o in ops if o["reach"] != "system"):
        kind, ret, cret = RESULTS[op["result"]]
        params = ", ".join(c_type(a) + a["name"] for a in op["args"]).replace("  ", " ")
        args = ", ".join(a["name"] for a in op["args"])
        slots = ", ".join("&" + a["name"] for a in op["args"])
        unpacked = ", ".join(unpack(i, a) for i, a in enumerate(op["args"]))
        block_arg = "blockCode" if op["writes"] == "block" else "0"
        out.append(f"#ifndef TL_SKIP_{op['name']}")
        out.append(
            f"TL_DEVICE_OP({op['name']}, {kind}, {ret}, {cret}, ({params}), ({args}), ({slots}), ({unpacked}), "
            f"{REACH[op['reach']]}, {WRITES[op['writes']]}, {block_arg})"
        )
        out.append("#endif")
    out.append("#undef TL_DEVICE_OP")
    return "\n".join(out) + "\n"


def table_text(ops):
    out = [
        "// Generated by GenerateDeviceOps.py from DeviceOps.table: edit the table, not this file.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace deviceops {",
        "",
        "enum class Op : uint8_t {",
    ]
    out += [f"    {op['name']} = {i + 1}," for i, op in enumerate(ops)]
    library = [o for o in ops if o["reach"] != "system"]
    if ops[: len(library)] != library:
        raise TableError("the system's own calls come after the library's")
    out += [
        "};",
        f"constexpr int kLibraryOps = {len(library)}; // the functions the library exports: the first ops",
        f"constexpr int kOpCount = {len(ops)};    // with the system's own calls that travel with them",
        f"constexpr int kMaxArgs = {MAX_ARGS};",
        f"constexpr uint16_t kTextInMax = {TEXT_IN_MAX}; // bytes of an input string with its NUL",
        "",
        "enum class ResultKind : uint8_t { Handle, Bool, Void, Int };",
        "enum class ArgType : uint8_t { I32, F64, I64, Text, Bytes };",
        "enum class ArgDir : uint8_t { In, Out, InOut };",
        "",
        "struct ArgSpec {",
        "    ArgType type;",
        "    ArgDir dir;",
        "    // Buffers: the fixed size, or the bound when sizeArg names the argument holding the size;",
        "    // input texts: the bound, NUL included. Scalars: 0.",
        "    uint16_t size;",
        "    int8_t sizeArg; // -1: none",
        "    const char *name;",
        "};",
        "",
        "struct OpSpec {",
        "    const char *name;",
        "    ResultKind result;",
        "    uint8_t argCount;",
        "    uint8_t stackBytes; // bytes of arguments of the 32-bit __stdcall function",
        "    ArgSpec args[kMaxArgs];",
        "};",
        "",
        "inline constexpr OpSpec kOps[kOpCount] = {",
    ]
    for op in ops:
        kind = RESULTS[op["result"]][0]
        specs = []
        for a in op["args"]:
            t = {"i32": "I32", "f64": "F64", "i64": "I64", "text": "Text", "bytes": "Bytes"}[a["type"]]
            d = {"in": "In", "out": "Out", "inout": "InOut"}[a["dir"]]
            sa = -1 if a["size_arg"] is None else a["size_arg"]
            specs.append(f"{{ArgType::{t}, ArgDir::{d}, {a['size']}, {sa}, \"{a['name']}\"}}")
        out.append(
            f"    {{\"{op['name']}\", ResultKind::{kind}, {len(op['args'])}, {stack_bytes(op)}, {{{', '.join(specs)}}}}},"
        )
    out += [
        "};",
        "",
        "inline constexpr bool IsOp(int value) { return value >= 1 && value <= kOpCount; }",
        "inline constexpr const OpSpec &SpecOf(Op op) { return kOps[static_cast<int>(op) - 1]; }",
        "",
        "} // namespace deviceops",
    ]
    return "\n".join(out) + "\n"


def def_text(ops):
    """Exports of a 32-bit DLL with the library's interface: each function under its plain name
    and under both decorated names of __stdcall (_name@N of Microsoft's tools, name@N of GNU's)."""
    out = ["; Generated by GenerateDeviceOps.py from DeviceOps.table: edit the table, not this file.", "EXPORTS"]
    for op in (o for o in ops if o["reach"] != "system"):
        decorated = f"{op['name']}@{stack_bytes(op)}"
        out += [f"    {op['name']} = {decorated}", f"    {decorated}", f"    _{decorated} = {decorated}"]
    return "\n".join(out) + "\n"


def c_header_text(ops):
    """The library's functions as a C program declares them: plain C, usable from C++ too."""
    out = [
        "/* Generated by GenerateDeviceOps.py from DeviceOps.table: edit the table, not this file. */",
        "/* Included by tessaline-bridge.h; include that header, not this one. */",
        "#ifndef TESSALINE_BRIDGE_FUNCTIONS_H",
        "#define TESSALINE_BRIDGE_FUNCTIONS_H",
        "",
        "#include <stdint.h>",
        "",
        "#ifdef __cplusplus",
        'extern "C" {',
        "#endif",
        "",
    ]
    for op in (o for o in ops if o["reach"] != "system"):
        cret = RESULTS[op["result"]][2]
        params = ", ".join(c_type(a) + a["name"] for a in op["args"]).replace("  ", " ") or "void"
        out.append(f"{cret} {op['name']}({params});")
    out += ["", "#ifdef __cplusplus", "}", "#endif", "", "#endif", ""]
    return "\n".join(out)


def version_script_text(ops, extra):
    """What the Linux library exports: the library's functions and its own, nothing else."""
    names = [o["name"] for o in ops if o["reach"] != "system"] + extra
    return "{\n  global:\n" + "".join(f"    {n};\n" for n in names) + "  local:\n    *;\n};\n"


# The Linux library's own functions beside the maker's (declared in tessaline-bridge.h).
BRIDGE_FUNCTIONS = ["TessalineCloseHandle", "TessalineBridgeErrorText", "TessalineBridgeRelease"]


def write(path, text):
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    try:
        ops = parse(sys.argv[1])
        inc, table, exports = inc_text(ops), table_text(ops), def_text(ops)
    except TableError as e:
        sys.exit(f"error: {e}")
    outdir = pathlib.Path(sys.argv[2]) / "device"
    outdir.mkdir(parents=True, exist_ok=True)
    write(outdir / "DeviceOps.inc", inc)
    write(outdir / "DeviceOpTable.h", table)
    write(outdir / "DeviceExports-i686.def", exports)
    write(outdir / "tessaline-bridge-functions.h", c_header_text(ops))
    write(outdir / "tessaline-bridge.map", version_script_text(ops, BRIDGE_FUNCTIONS))


if __name__ == "__main__":
    main()
