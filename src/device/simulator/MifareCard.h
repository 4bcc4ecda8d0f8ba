// A Mifare 1 S50 (Classic 1K) card: 16 sectors of 4 blocks of 16 bytes. Block 0 is the
// manufacturer block (serial, check byte, type bytes) and never changes; block 3 of every sector
// is its trailer: key A, three bytes of access conditions, one user byte, key B.
//
// Every operation authenticates the block's sector with key A or key B and is then allowed or
// refused by the access conditions in that sector's trailer, decoded as the card decodes them.
// One liberty is taken: a key B that the conditions make readable still authenticates, so both
// key choices of the program work on a card in transport configuration.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class MifareCard {
  public:
    static constexpr int kBlockCount = 64;
    static constexpr int kBlockSize = 16;
    static constexpr int kSectorCount = 16;

    using Block = std::array<uint8_t, kBlockSize>;
    using Key = std::array<uint8_t, 6>;
    using Blocks = std::array<Block, kBlockCount>;

    enum class KeyType { A, B };
    enum class Status {
        Ok,
        AuthFailed, // the key does not open the sector
        Refused,    // the access conditions (or the manufacturer block) forbid it
        BadBlock,   // no such block
        BadData,    // a trailer whose access bits contradict themselves
    };

    static const Key kFactoryKey; // FFFFFFFFFFFF, as cards leave the factory
    // Transport configuration: data blocks read/write with either key, trailer under key A.
    static const std::array<uint8_t, 4> kTransportAccess; // FF 07 80 69

    MifareCard(uint32_t serial, const Key &keyA = kFactoryKey, const Key &keyB = kFactoryKey);

    uint32_t serial() const { return m_serial; }

    Status authenticate(int sector, KeyType type, const Key &key) const;
    // A trailer reads with key A masked to zeros, and access bits or key B masked where the
    // conditions hide them, as on a real card.
    Status read(int block, KeyType type, const Key &key, Block &out) const;
    Status write(int block, KeyType type, const Key &key, const Block &data);
    // The checks of write() without writing, so that a multi-block update can be refused whole.
    Status checkWrite(int block, KeyType type, const Key &key, const Block &data) const;

    // Raw storage, keys included: for the simulator's window, persistence and fault injection.
    const Block &rawBlock(int block) const { return m_blocks.at(static_cast<size_t>(block)); }
    void setRawBlock(int block, const Block &data) { m_blocks.at(static_cast<size_t>(block)) = data; }
    const Blocks &rawBlocks() const { return m_blocks; }

    static bool isTrailer(int block) { return block % 4 == 3; }
    static int sectorOf(int block) { return block / 4; }
    static int trailerOf(int sector) { return sector * 4 + 3; }
    static Block makeTrailer(const Key &keyA, const std::array<uint8_t, 4> &access, const Key &keyB);
    // Bytes 6 to 8 of a trailer carry every condition bit twice, once inverted; a card whose
    // copies disagree is locked for good, so such a trailer is never written.
    static bool accessBitsValid(const Block &trailer);
    // C1 C2 C3 of one block of the sector (0 to 3), as a three-bit number C1*4 + C2*2 + C3.
    static int accessCondition(const Block &trailer, int blockInSector);
    // The four access bytes (user byte last) for the conditions of blocks 0 to 3.
    static std::array<uint8_t, 4> accessBytes(const std::array<int, 4> &conditions, uint8_t userByte = 0x69);

    // Who may do what under one condition (C1*4 + C2*2 + C3): kKeyA and kKeyB bits, 0 for nobody.
    // Value operations are never carried out here but are part of what a condition means.
    enum class Right {
        DataRead,
        DataWrite,
        DataIncrement,
        DataDecrement, // decrement, transfer and restore
        KeyARead,
        KeyAWrite,
        AccessRead,
        AccessWrite,
        KeyBRead,
        KeyBWrite,
    };
    static constexpr int kKeyA = 1, kKeyB = 2;
    static int whoMay(Right right, int condition);

  private:
    uint32_t m_serial;
    Blocks m_blocks{};
};
