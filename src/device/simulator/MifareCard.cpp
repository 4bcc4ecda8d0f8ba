/*
 * Models the memory of one card and decides who may read or write each block. A read or write
 * first authenticates against the sector's trailer, then takes the three-bit condition of the
 * block from that same trailer and looks it up in a table of key bits. Trailers are ordinary
 * entries of the block array, so a successful trailer write changes the rules for the next
 * operation at once. No login is remembered: each call brings its key and is judged alone.
 */
#include "device/simulator/MifareCard.h"

#include <algorithm>

const MifareCard::Key MifareCard::kFactoryKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const std::array<uint8_t, 4> MifareCard::kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

namespace {

// Who may do something: a bit per key.
constexpr int kNever = 0, kA = 1, kB = 2, kAB = 3;
// whoMay hands table entries straight to its callers as the public key bits, so the two sets of
// constants must agree.
static_assert(kA == MifareCard::kKeyA && kB == MifareCard::kKeyB, "one meaning of the key bits");

int keyBit(MifareCard::KeyType t)
{
    return t == MifareCard::KeyType::A ? kA : kB;
}

// Access tables of the card, indexed by C1*4 + C2*2 + C3.
constexpr int kDataRead[8] = {kAB, kAB, kAB, kB, kAB, kB, kAB, kNever};
// Under condition 4 (C1 set, C2 and C3 clear) either key reads a data block, but only key B writes
// it.
constexpr int kDataWrite[8] = {kAB, kNever, kNever, kB, kB, kNever, kB, kNever};
constexpr int kKeyAWrite[8] = {kA, kA, kNever, kB, kB, kNever, kNever, kNever};
constexpr int kAccessRead[8] = {kA, kA, kA, kAB, kAB, kAB, kAB, kAB};
// Under condition 0 no key can change the access bits again, while condition 1 leaves them open to
// key A.
constexpr int kAccessWrite[8] = {kNever, kA, kNever, kB, kNever, kB, kNever, kNever};
constexpr int kKeyBRead[8] = {kA, kA, kA, kNever, kNever, kNever, kNever, kNever};
constexpr int kKeyBWrite[8] = {kA, kA, kNever, kB, kB, kNever, kNever, kNever};

// The two value tables serve whoMay alone; read and write do not consult them.
constexpr int kDataIncrement[8] = {kAB, kNever, kNever, kNever, kNever, kNever, kB, kNever};
constexpr int kDataDecrement[8] = {kAB, kAB, kNever, kNever, kNever, kNever, kAB, kNever};

// The condition is used as an index without a test, so it must be 0 to 7; accessCondition yields
// nothing else.
bool allowed(const int table[8], int condition, MifareCard::KeyType t)
{
    return (table[condition] & keyBit(t)) != 0;
}

bool validBlock(int block)
{
    return block >= 0 && block < MifareCard::kBlockCount;
}

} // namespace

int MifareCard::whoMay(Right right, int condition)
{
    if (condition < 0 || condition > 7)
        return kNever;
    switch (right) {
    case Right::DataRead: return kDataRead[condition];
    case Right::DataWrite: return kDataWrite[condition];
    case Right::DataIncrement: return kDataIncrement[condition];
    case Right::DataDecrement: return kDataDecrement[condition];
    case Right::KeyARead: return kNever; // key A never leaves the card
    case Right::KeyAWrite: return kKeyAWrite[condition];
    case Right::AccessRead: return kAccessRead[condition];
    case Right::AccessWrite: return kAccessWrite[condition];
    case Right::KeyBRead: return kKeyBRead[condition];
    case Right::KeyBWrite: return kKeyBWrite[condition];
    }
    return kNever;
}

MifareCard::MifareCard(uint32_t serial, const Key &keyA, const Key &keyB) : m_serial(serial)
{
    // Serial 0x12345678 is stored high byte first as 12 34 56 78, and its check byte is 0x08.
    Block &m = m_blocks[0];
    m[0] = static_cast<uint8_t>(serial >> 24);
    m[1] = static_cast<uint8_t>(serial >> 16);
    m[2] = static_cast<uint8_t>(serial >> 8);
    m[3] = static_cast<uint8_t>(serial);
    m[4] = static_cast<uint8_t>(m[0] ^ m[1] ^ m[2] ^ m[3]); // check byte of the serial
    m[5] = 0x08;                                            // SAK of a 1K card
    m[6] = 0x04;                                            // ATQA
    m[7] = 0x00;
    for (int i = 8; i < kBlockSize; ++i)
        m[static_cast<size_t>(i)] = static_cast<uint8_t>(0x60 + i);
    // All sectors start with the same two keys, and the data blocks after block 0 stay zero from
    // the member's initializer.
    for (int s = 0; s < kSectorCount; ++s)
        m_blocks[static_cast<size_t>(trailerOf(s))] = makeTrailer(keyA, kTransportAccess, keyB);
}

MifareCard::Block MifareCard::makeTrailer(const Key &keyA, const std::array<uint8_t, 4> &access, const Key &keyB)
{
    Block t{};
    std::copy(keyA.begin(), keyA.end(), t.begin());
    std::copy(access.begin(), access.end(), t.begin() + 6);
    std::copy(keyB.begin(), keyB.end(), t.begin() + 10);
    return t;
}

bool MifareCard::accessBitsValid(const Block &t)
{
    // The complement is taken on a promoted int, so each half must be masked before it is
    // compared. FF 07 80 passes: the inverted halves give 0, 0 and 8, and so do the plain ones.
    const uint8_t b6 = t[6], b7 = t[7], b8 = t[8];
    return static_cast<uint8_t>(~b6 & 0x0F) == (b7 >> 4) &&          // C1
           static_cast<uint8_t>((~b6 >> 4) & 0x0F) == (b8 & 0x0F) && // C2
           static_cast<uint8_t>(~b7 & 0x0F) == (b8 >> 4);            // C3
}

// Reads only the plain copies of the bits, so the trailer should have passed accessBitsValid. With
// FF 07 80, blocks 0 to 2 give 0 and the trailer, j = 3, gives 1.
int MifareCard::accessCondition(const Block &t, int j)
{
    int c1 = (t[7] >> (4 + j)) & 1;
    int c2 = (t[8] >> j) & 1;
    int c3 = (t[8] >> (4 + j)) & 1;
    return c1 * 4 + c2 * 2 + c3;
}

std::array<uint8_t, 4> MifareCard::accessBytes(const std::array<int, 4> &conditions, uint8_t userByte)
{
    // Turns the four conditions on their side: bit j of c1, c2 and c3 belongs to block j.
    // Conditions 0, 0, 0, 1 make c3 = 8 and the bytes FF 07 80.
    int c1 = 0, c2 = 0, c3 = 0;
    for (int j = 0; j < 4; ++j) {
        c1 |= ((conditions[static_cast<size_t>(j)] >> 2) & 1) << j;
        c2 |= ((conditions[static_cast<size_t>(j)] >> 1) & 1) << j;
        c3 |= (conditions[static_cast<size_t>(j)] & 1) << j;
    }
    return {static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F)),
            static_cast<uint8_t>(c3 << 4 | c2), userByte};
}

MifareCard::Status MifareCard::authenticate(int sector, KeyType type, const Key &key) const
{
    if (sector < 0 || sector >= kSectorCount)
        return Status::BadBlock;
    const Block &t = m_blocks[static_cast<size_t>(trailerOf(sector))];
    if (!accessBitsValid(t))
        return Status::Refused; // a sector with broken conditions is locked
    // Key A starts at byte 0 of the trailer and key B at byte 10.
    const uint8_t *stored = t.data() + (type == KeyType::A ? 0 : 10);
    return std::equal(key.begin(), key.end(), stored) ? Status::Ok : Status::AuthFailed;
}

MifareCard::Status MifareCard::read(int block, KeyType type, const Key &key, Block &out) const
{
    if (!validBlock(block))
        return Status::BadBlock;
    // Authentication comes before the conditions, so a wrong key reports AuthFailed even where the
    // block would be refused anyway.
    Status s = authenticate(sectorOf(block), type, key);
    if (s != Status::Ok)
        return s;
    const Block &t = m_blocks[static_cast<size_t>(trailerOf(sectorOf(block)))];
    const Block &b = m_blocks[static_cast<size_t>(block)];
    if (!isTrailer(block)) {
        if (!allowed(kDataRead, accessCondition(t, block % 4), type))
            return Status::Refused;
        out = b;
        return Status::Ok;
    }
    int c = accessCondition(t, 3);
    // Starting from zeros is what masks the hidden parts: key A is not copied below, and the call
    // still returns Ok when key B may see nothing at all.
    out.fill(0);
    if (allowed(kAccessRead, c, type))
        std::copy(b.begin() + 6, b.begin() + 10, out.begin() + 6);
    if (allowed(kKeyBRead, c, type))
        std::copy(b.begin() + 10, b.end(), out.begin() + 10);
    return Status::Ok;
}

MifareCard::Status MifareCard::checkWrite(int block, KeyType type, const Key &key, const Block &data) const
{
    if (!validBlock(block))
        return Status::BadBlock;
    Status s = authenticate(sectorOf(block), type, key);
    if (s != Status::Ok)
        return s;
    if (block == 0)
        return Status::Refused;
    const Block &t = m_blocks[static_cast<size_t>(trailerOf(sectorOf(block)))];
    if (!isTrailer(block))
        return allowed(kDataWrite, accessCondition(t, block % 4), type) ? Status::Ok : Status::Refused;

    // Contradictory bits are rejected before any permission is looked at, so BadData wins over
    // Refused.
    if (!accessBitsValid(data))
        return Status::BadData;
    // A part the conditions protect may only be "written" with the value it already has.
    int c = accessCondition(t, 3);
    // Compares with the stored trailer, not with what read returned. Since read masks key A, a
    // caller who edits a trailer has to fill in key A itself, or the masked bytes count as a new
    // key.
    auto same = [&](int from, int to) { return std::equal(data.begin() + from, data.begin() + to, t.begin() + from); };
    if (!allowed(kKeyAWrite, c, type) && !same(0, 6))
        return Status::Refused;
    if (!allowed(kAccessWrite, c, type) && !same(6, 10))
        return Status::Refused;
    if (!allowed(kKeyBWrite, c, type) && !same(10, 16))
        return Status::Refused;
    return Status::Ok;
}

MifareCard::Status MifareCard::write(int block, KeyType type, const Key &key, const Block &data)
{
    Status s = checkWrite(block, type, key, data);
    if (s == Status::Ok)
        m_blocks[static_cast<size_t>(block)] = data;
    return s;
}
