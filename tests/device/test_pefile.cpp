// The headers that decide which host runs a Windows library, read from byte images made here.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <vector>

#include "device/wine/PeFile.h"

namespace {

// PE fields are little-endian, so the low byte goes first. Nothing checks the range: the caller
// must make sure that `at` and the byte after it exist.
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A DOS header pointing at a PE header at `peAt`, the COFF header and the optional header's magic.
std::vector<uint8_t> image(uint16_t machine, uint16_t magic, uint16_t characteristics, uint32_t peAt = 0x80,
                           size_t size = 0x200)
{
    std::vector<uint8_t> b(size, 0);
    b[0] = 'M';
    b[1] = 'Z';
    // The DOS header keeps the offset of the PE header at 0x3C. It is written even when it points
    // outside the image, which is what the out-of-range cases need.
    put32(b, 0x3C, peAt);
    // 26 bytes are the signature (4), the COFF header (20) and the magic (2). With peAt 0x1F0 that
    // ends at 522, past the 512 bytes, so no PE header is written. The sum is made in size_t
    // because 0xFFFFFFF0 + 26 would wrap to 10 in 32 bits.
    if (size_t(peAt) + 26 <= size) {
        b[peAt] = 'P';
        b[peAt + 1] = 'E';
        put16(b, peAt + 4, machine);
        // The size of the optional header: 240 bytes for the 64-bit form, 224 for the 32-bit one.
        put16(b, peAt + 4 + 16, magic == 0x20b ? 240 : 224);
        // Bit 0x2000 marks a DLL: 0x2022 has it, 0x0022 does not.
        put16(b, peAt + 4 + 18, characteristics);
        put16(b, peAt + 4 + 20, magic);
    }
    return b;
}

TEST(PeFile, KindBitnessAndLibraryFlag)
{
    using K = PeInfo::Kind;
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        K kind;
        bool isDll;
    };
    std::vector<uint8_t> elf(0x200, 0);
    elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F';
    std::vector<uint8_t> noSignature = image(0x14c, 0x10b, 0x2102);
    noSignature[0x81] = 'X';
    // A COFF header that declares no optional header, or one too short for its magic: the bytes
    // after it belong to the section table, whatever they look like.
    auto optionalOf = [](uint16_t size) {
        std::vector<uint8_t> b = image(0x14c, 0x10b, 0x2102);
        put16(b, 0x80 + 4 + 16, size);
        return b;
    };
    const Case cases[] = {
        {"32-bit DLL", image(0x14c, 0x10b, 0x2102), K::X86, true},
        {"64-bit DLL", image(0x8664, 0x20b, 0x2022), K::X64, true},
        {"64-bit program", image(0x8664, 0x20b, 0x0022), K::X64, false},
        {"ARM64 DLL", image(0xAA64, 0x20b, 0x2022), K::Other, true},
        {"i386 machine with a 64-bit optional header", image(0x14c, 0x20b, 0x2102), K::Other, true},
        {"unknown optional-header magic", image(0x14c, 0x999, 0x2102), K::NotPe, false},
        {"no optional header", optionalOf(0), K::NotPe, false},
        {"optional header of one byte", optionalOf(1), K::NotPe, false},
        {"ELF library", elf, K::NotPe, false},
        {"no PE signature", noSignature, K::NotPe, false},
        {"PE header past the end", image(0x14c, 0x10b, 0x2102, 0x1F0), K::NotPe, false},
        {"PE pointer far outside the file", image(0x14c, 0x10b, 0x2102, 0xFFFFFFF0u), K::NotPe, false},
        {"DOS header only", std::vector<uint8_t>{'M', 'Z', 0, 0}, K::NotPe, false},
        {"empty file", {}, K::NotPe, false},
    };
    for (const auto &c : cases) {
        const PeInfo info = ParsePeHeader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(info.kind, c.kind) << c.what;
        EXPECT_EQ(info.isDll, c.isDll) << c.what;
    }
}

TEST(PeFile, ReadsFilesAndTellsMissingFromUnreadable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath(QStringLiteral("Tessaline.dll")).toStdString();
    // The PE header is at 0x100 instead of the default 0x80, so the reader has to follow the
    // pointer.
    const std::vector<uint8_t> dll = image(0x8664, 0x20b, 0x2022, 0x100, 0x1000);
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // file is read back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(dll.data()), std::streamsize(dll.size()));
    EXPECT_EQ(ReadPeFile(path).kind, PeInfo::Kind::X64);
    EXPECT_EQ(ReadPeFile(path).machine, 0x8664);
    EXPECT_EQ(ReadPeFile(dir.filePath(QStringLiteral("absent.dll")).toStdString()).kind, PeInfo::Kind::Missing);
    // A folder opens but cannot be read.
    EXPECT_EQ(ReadPeFile(dir.path().toStdString()).kind, PeInfo::Kind::Unreadable);
}

} // namespace
