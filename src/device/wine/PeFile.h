// What the program needs to know of a Windows library file before it starts a host for it:
// whether it is a PE image at all, and for which processor it was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PeInfo {
    enum class Kind {
        Missing,    // no such file
        Unreadable, // there, but it could not be read
        NotPe,      // not a Windows image (an ELF library, a text file, a truncated image...)
        X86,        // 32-bit x86
        X64,        // x86-64
        Other,      // a PE image for some other processor
    };
    Kind kind = Kind::Missing;
    uint16_t machine = 0; // the COFF machine field, when the file is a PE image
    bool isDll = false;   // the image says it is a library, not a program
};

// Reads the headers of the file at `path`. Only the first few kilobytes are looked at.
PeInfo ReadPeFile(const std::string &path);

// The same, from bytes already in memory; every offset is checked against `size`.
PeInfo ParsePeHeader(const uint8_t *data, size_t size);
