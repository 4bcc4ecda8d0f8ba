// The access conditions of a Mifare 1 S50 sector: the three bytes 6 to 8 of its trailer hold, for
// each of the four blocks of the sector, three bits C1 C2 C3, each once plain and once inverted.
//
//   byte 6: ~C2 (blocks 3..0) | ~C1 (blocks 3..0)
//   byte 7:  C1 (blocks 3..0) | ~C3 (blocks 3..0)
//   byte 8:  C3 (blocks 3..0) |  C2 (blocks 3..0)
//
// A condition is the number C1·4 + C2·2 + C3 (0 to 7). What each condition allows follows the
// card's data sheet; Who says which keys may do a thing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

enum class Who : uint8_t {
    Never = 0,
    KeyA = 1,
    KeyB = 2,
    KeyAOrB = 3,
};

// Rights on one data block (0, 1 or 2 of the sector). Decrement stands for decrement, transfer
// and restore, which the card always allows together.
struct DataBlockRights {
    Who read, write, increment, decrement;
    bool operator==(const DataBlockRights &o) const
    {
        return read == o.read && write == o.write && increment == o.increment && decrement == o.decrement;
    }
};

// Rights on the parts of the trailer itself.
struct TrailerRights {
    Who keyARead, keyAWrite, accessRead, accessWrite, keyBRead, keyBWrite;
    bool operator==(const TrailerRights &o) const
    {
        return keyARead == o.keyARead && keyAWrite == o.keyAWrite && accessRead == o.accessRead &&
               accessWrite == o.accessWrite && keyBRead == o.keyBRead && keyBWrite == o.keyBWrite;
    }
};

// Conditions of blocks 0 to 3, block 3 being the trailer.
using AccessConditions = std::array<int, 4>;
using AccessBytes = std::array<uint8_t, 3>;

// The inverted copies agree with the plain ones. A card whose copies disagree refuses every access
// to the sector, for good.
bool AccessBytesConsistent(const AccessBytes &bytes);
// The conditions the plain bits say; nothing for bytes that are not consistent.
std::optional<AccessConditions> DecodeAccessBytes(const AccessBytes &bytes);
// Always consistent. Conditions outside 0 to 7 use their low three bits.
AccessBytes EncodeAccessBytes(const AccessConditions &conditions);

DataBlockRights DataRightsOf(int condition);
TrailerRights TrailerRightsOf(int condition);

// Where the trailer lets key B be read, the card does not accept key B to open the sector, so
// every right that only key B has is no right at all.
bool KeyBReadable(int trailerCondition);
DataBlockRights EffectiveDataRights(int dataCondition, int trailerCondition);
TrailerRights EffectiveTrailerRights(int trailerCondition);

// What a trailer would leave of its sector once written.
enum class TrailerVerdict {
    Open,         // keys can be changed, and every data block can be written or its conditions changed
    Inconsistent, // the inverted copies do not match: the sector would be locked for good
    NotRekeyable, // no key can ever change key A or key B again
    NotWritable,  // a data block could never be written again and its conditions never changed
};
TrailerVerdict JudgeAccessBytes(const AccessBytes &bytes);

// The transport configuration cards leave the factory with: FF 07 80.
inline constexpr AccessBytes kTransportAccessBytes = {0xFF, 0x07, 0x80};
