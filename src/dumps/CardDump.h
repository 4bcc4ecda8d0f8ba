// The contents of a whole Mifare 1 S50 card as far as they are known: 64 blocks of 16 bytes and,
// for every byte, whether it was read. A byte that was not read is kept apart from a zero byte,
// so that a partly read card is never passed off as a whole one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CardDump {
    static constexpr int kBlocks = 64;
    static constexpr int kBlockSize = 16;
    static constexpr int kSectors = 16;
    static constexpr int kBytes = kBlocks * kBlockSize;

    using Block = std::array<uint8_t, kBlockSize>;

    std::array<Block, kBlocks> blocks{};
    std::array<std::array<bool, kBlockSize>, kBlocks> known{};

    void setBlock(int block, const Block &data);
    void forgetBlock(int block);
    bool blockKnown(int block) const;    // every byte read
    bool blockAnyKnown(int block) const; // at least one byte read
    bool sectorAnyKnown(int sector) const;
    bool complete() const;
    // Sectors with at least one byte not read: what a format without a mark for unread bytes
    // fills with zeros.
    std::vector<int> incompleteSectors() const;
    // The four serial bytes of block 0, when they were read.
    std::optional<std::array<uint8_t, 4>> uid() const;

    bool operator==(const CardDump &o) const;
    bool operator!=(const CardDump &o) const { return !(*this == o); }
};

// Bytes 0-3 the value, 4-7 its inverse, 8-11 the value again, then the address byte, its inverse,
// the address and its inverse.
struct ValueBlock {
    int32_t value;
    uint8_t address;
};
std::optional<ValueBlock> DecodeValueBlock(const CardDump::Block &block);

// Differences of two dumps, byte by byte: a byte differs when it was read in one dump and not in
// the other, or was read in both with different values.
struct DumpDifference {
    std::array<std::array<bool, CardDump::kBlockSize>, CardDump::kBlocks> differs{};
    int differingBlocks = 0;
};
DumpDifference CompareDumps(const CardDump &a, const CardDump &b);
