/*
 * Turns the three access bytes of a Mifare Classic sector trailer into rights per key, and back,
 * and judges what they would do to the sector. DecodeAccessBytes() yields four conditions from 0
 * to 7, entries 0 to 2 for the data blocks and 3 for the trailer. These index the two tables, and
 * the Effective functions then strike out key B where the trailer makes it readable.
 * JudgeAccessBytes() runs this whole path.
 */
#include "sectors/AccessConditions.h"

namespace {

constexpr Who N = Who::Never, A = Who::KeyA, B = Who::KeyB, AB = Who::KeyAOrB;

// Indexed by C1·4 + C2·2 + C3.
constexpr DataBlockRights kDataRights[8] = {
    {AB, AB, AB, AB}, // 000: transport configuration
    {AB, N, N, AB},   // 001: value block, decrement only
    {AB, N, N, N},    // 010: read only
    {B, B, N, N},     // 011
    {AB, B, N, N},    // 100
    {B, N, N, N},     // 101
    {AB, B, B, AB},   // 110: value block, recharge with key B
    {N, N, N, N},     // 111: locked
};

constexpr TrailerRights kTrailerRights[8] = {
    // key A read/write, access bits read/write, key B read/write
    {N, A, A, N, A, A},  // 000
    {N, A, A, A, A, A},  // 001: transport configuration
    {N, N, A, N, A, N},  // 010
    {N, B, AB, B, N, B}, // 011
    {N, B, AB, N, N, B}, // 100
    {N, N, AB, B, N, N}, // 101
    {N, N, AB, N, N, N}, // 110
    {N, N, AB, N, N, N}, // 111
};

int bit(uint8_t byte, int n)
{
    return (byte >> n) & 1;
}

// A key B that can be read out counts as plain data and opens nothing, so KeyB becomes Never and
// KeyAOrB becomes KeyA.
Who withoutKeyB(Who w)
{
    return w == Who::KeyB ? Who::Never : (w == Who::KeyAOrB ? Who::KeyA : w);
}

} // namespace

bool AccessBytesConsistent(const AccessBytes &b)
{
    // Each nibble is stored a second time inverted. FF 07 80 gives c3 = 8 and notC3 = 7, and 8 ^ 7
    // = F.
    const int c1 = b[1] >> 4, notC1 = b[0] & 0x0F;
    const int c2 = b[2] & 0x0F, notC2 = b[0] >> 4;
    const int c3 = b[2] >> 4, notC3 = b[1] & 0x0F;
    return (c1 ^ notC1) == 0x0F && (c2 ^ notC2) == 0x0F && (c3 ^ notC3) == 0x0F;
}

std::optional<AccessConditions> DecodeAccessBytes(const AccessBytes &b)
{
    if (!AccessBytesConsistent(b))
        return std::nullopt;
    // FF 07 80 decodes to {0, 0, 0, 1}: only C3 of block 3 is set.
    AccessConditions c{};
    for (int j = 0; j < 4; ++j)
        c[static_cast<size_t>(j)] = bit(b[1], 4 + j) * 4 + bit(b[2], j) * 2 + bit(b[2], 4 + j);
    return c;
}

AccessBytes EncodeAccessBytes(const AccessConditions &conditions)
{
    int c1 = 0, c2 = 0, c3 = 0;
    for (int j = 0; j < 4; ++j) {
        const int c = conditions[static_cast<size_t>(j)];
        c1 |= ((c >> 2) & 1) << j;
        c2 |= ((c >> 1) & 1) << j;
        c3 |= (c & 1) << j;
    }
    return {static_cast<uint8_t>((~c2 & 0x0F) << 4 | (~c1 & 0x0F)), static_cast<uint8_t>(c1 << 4 | (~c3 & 0x0F)),
            static_cast<uint8_t>(c3 << 4 | c2)};
}

DataBlockRights DataRightsOf(int condition)
{
    return kDataRights[condition & 7];
}

TrailerRights TrailerRightsOf(int condition)
{
    return kTrailerRights[condition & 7];
}

bool KeyBReadable(int trailerCondition)
{
    return TrailerRightsOf(trailerCondition).keyBRead != Who::Never;
}

DataBlockRights EffectiveDataRights(int dataCondition, int trailerCondition)
{
    DataBlockRights r = DataRightsOf(dataCondition);
    // Asks the trailer's condition, not the block's own: conditions 0, 1 and 2 make key B
    // readable.
    if (KeyBReadable(trailerCondition))
        r = {withoutKeyB(r.read), withoutKeyB(r.write), withoutKeyB(r.increment), withoutKeyB(r.decrement)};
    return r;
}

TrailerRights EffectiveTrailerRights(int trailerCondition)
{
    TrailerRights r = TrailerRightsOf(trailerCondition);
    if (KeyBReadable(trailerCondition))
        r = {withoutKeyB(r.keyARead),    withoutKeyB(r.keyAWrite), withoutKeyB(r.accessRead),
             withoutKeyB(r.accessWrite), withoutKeyB(r.keyBRead),  withoutKeyB(r.keyBWrite)};
    return r;
}

TrailerVerdict JudgeAccessBytes(const AccessBytes &bytes)
{
    const std::optional<AccessConditions> c = DecodeAccessBytes(bytes);
    if (!c)
        return TrailerVerdict::Inconsistent;
    const TrailerRights t = EffectiveTrailerRights((*c)[3]);
    // Tested first, so a sector that also has unwritable blocks is reported as NotRekeyable.
    if (t.keyAWrite == Who::Never || t.keyBWrite == Who::Never)
        return TrailerVerdict::NotRekeyable;
    // While the access bits can be rewritten, a read-only block can be opened again; it counts
    // only once they are frozen.
    if (t.accessWrite == Who::Never)
        for (int j = 0; j < 3; ++j)
            if (EffectiveDataRights((*c)[static_cast<size_t>(j)], (*c)[3]).write == Who::Never)
                return TrailerVerdict::NotWritable;
    return TrailerVerdict::Open;
}
