/*
 * Tells from a file's headers whether it is a Windows image and for which processor. ReadPeFile
 * loads at most kReadLimit bytes and hands them to ParsePeHeader, which follows the DOS header to
 * the PE signature and reads the COFF fields behind it.
 */
#include "device/wine/PeFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t kMachineI386 = 0x014c;
constexpr uint16_t kMachineAmd64 = 0x8664;
constexpr uint16_t kOptionalPe32 = 0x010b;
constexpr uint16_t kOptionalPe32Plus = 0x020b;
constexpr uint16_t kCharacteristicDll = 0x2000;
// The DOS header's pointer to the PE header may point anywhere; real images keep it small.
constexpr size_t kReadLimit = 64 * 1024;

// Built byte by byte, so neither alignment nor the machine's byte order matters: 4C 01 gives
// 0x014c.
uint16_t le16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t le32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

} // namespace

PeInfo ParsePeHeader(const uint8_t *data, size_t size)
{
    PeInfo info;
    info.kind = PeInfo::Kind::NotPe;
    // 0x40 bytes are the least that lets the four-byte offset at 0x3C be read.
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z')
        return info;
    // Comparing pe with size first keeps size - pe from wrapping; in a 256-byte file the largest
    // offset accepted is 230.
    const uint32_t pe = le32(data + 0x3C);
    // Signature (4), COFF header (20), then at least the optional header's magic (2).
    if (pe > size || size - pe < 4 + 20 + 2)
        return info;
    const uint8_t *sig = data + pe;
    if (sig[0] != 'P' || sig[1] != 'E' || sig[2] != 0 || sig[3] != 0)
        return info;
    const uint8_t *coff = sig + 4;
    const uint16_t machine = le16(coff);
    const uint16_t optionalSize = le16(coff + 16);
    const uint16_t characteristics = le16(coff + 18);
    const uint16_t magic = le16(coff + 20);
    if (optionalSize < 2 || (magic != kOptionalPe32 && magic != kOptionalPe32Plus))
        return info;
    info.machine = machine;
    info.isDll = (characteristics & kCharacteristicDll) != 0;
    // Machine and magic must agree: kMachineAmd64 with kOptionalPe32 is Other, with machine and
    // isDll filled in all the same.
    if (machine == kMachineI386 && magic == kOptionalPe32)
        info.kind = PeInfo::Kind::X86;
    else if (machine == kMachineAmd64 && magic == kOptionalPe32Plus)
        info.kind = PeInfo::Kind::X64;
    else
        info.kind = PeInfo::Kind::Other;
    return info;
}

PeInfo ReadPeFile(const std::string &path)
{
    PeInfo info;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        info.kind = errno == ENOENT ? PeInfo::Kind::Missing : PeInfo::Kind::Unreadable;
        return info;
    }
    std::vector<uint8_t> bytes(kReadLimit);
    size_t have = 0;
    // read may return less than asked, so it is repeated until the buffer is full or the file
    // ends.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            info.kind = PeInfo::Kind::Unreadable;
            return info;
        }
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    return ParsePeHeader(bytes.data(), have);
}
