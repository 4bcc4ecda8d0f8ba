/*
 * Keeps the bytes of a dump and, beside them, one flag per byte that tells whether it was read.
 * Setting or forgetting a block changes both arrays together, and the questions about blocks,
 * sectors and the whole card look at the flags alone. Comparing two dumps weighs flags first and
 * values only where they count. Decoding a value block takes bare bytes without flags, so the
 * caller has to know that the block was read.
 */
#include "dumps/CardDump.h"

#include <algorithm>
#include <cstring>

namespace {

// A negative number turns into a huge index here, so that the at() of the arrays throws instead of
// reaching outside them.
size_t at(int n)
{
    return static_cast<size_t>(n);
}

} // namespace

void CardDump::setBlock(int block, const Block &data)
{
    blocks.at(at(block)) = data;
    known.at(at(block)).fill(true);
}

void CardDump::forgetBlock(int block)
{
    blocks.at(at(block)).fill(0);
    known.at(at(block)).fill(false);
}

bool CardDump::blockKnown(int block) const
{
    const auto &k = known.at(at(block));
    return std::all_of(k.begin(), k.end(), [](bool b) { return b; });
}

bool CardDump::blockAnyKnown(int block) const
{
    const auto &k = known.at(at(block));
    return std::any_of(k.begin(), k.end(), [](bool b) { return b; });
}

bool CardDump::sectorAnyKnown(int sector) const
{
    for (int j = 0; j < 4; ++j)
        if (blockAnyKnown(sector * 4 + j))
            return true;
    return false;
}

bool CardDump::complete() const
{
    for (int n = 0; n < kBlocks; ++n)
        if (!blockKnown(n))
            return false;
    return true;
}

std::vector<int> CardDump::incompleteSectors() const
{
    std::vector<int> sectors;
    for (int s = 0; s < kSectors; ++s)
        for (int j = 0; j < 4; ++j)
            if (!blockKnown(s * 4 + j)) {
                // One unread block is enough; leaving the inner loop keeps each sector in the list
                // once.
                sectors.push_back(s);
                break;
            }
    return sectors;
}

std::optional<std::array<uint8_t, 4>> CardDump::uid() const
{
    for (size_t i = 0; i < 4; ++i)
        if (!known[0][i])
            return std::nullopt;
    return std::array<uint8_t, 4>{blocks[0][0], blocks[0][1], blocks[0][2], blocks[0][3]};
}

bool CardDump::operator==(const CardDump &o) const
{
    if (known != o.known)
        return false;
    // The flags are equal from here on, so a leftover value under an unread byte cannot make two
    // dumps differ.
    for (size_t n = 0; n < kBlocks; ++n)
        for (size_t i = 0; i < kBlockSize; ++i)
            if (known[n][i] && blocks[n][i] != o.blocks[n][i])
                return false;
    return true;
}

std::optional<ValueBlock> DecodeValueBlock(const CardDump::Block &b)
{
    uint32_t v, inverse, again;
    std::memcpy(&v, b.data(), 4);
    std::memcpy(&inverse, b.data() + 4, 4);
    std::memcpy(&again, b.data() + 8, 4);
    // Equality and inversion work bit by bit, so the words can be compared in the machine's own
    // byte order.
    if (v != again || v != static_cast<uint32_t>(~inverse))
        return std::nullopt;
    if (b[12] != b[14] || b[13] != b[15] || b[12] != static_cast<uint8_t>(~b[13]))
        return std::nullopt;
    // The value is stored little-endian, two's complement.
    const uint32_t le = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                        static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    int32_t value;
    // Copying the bits keeps the sign: FF FF FF FF gives -1.
    std::memcpy(&value, &le, 4);
    return ValueBlock{value, b[12]};
}

DumpDifference CompareDumps(const CardDump &a, const CardDump &b)
{
    DumpDifference d;
    for (size_t n = 0; n < CardDump::kBlocks; ++n) {
        bool any = false;
        for (size_t i = 0; i < CardDump::kBlockSize; ++i) {
            const bool differs = a.known[n][i] != b.known[n][i] || (a.known[n][i] && a.blocks[n][i] != b.blocks[n][i]);
            d.differs[n][i] = differs;
            any = any || differs;
        }
        d.differingBlocks += any ? 1 : 0;
    }
    return d;
}
