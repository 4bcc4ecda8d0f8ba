#include "sectors/AccessConditions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr Who N = Who::Never, A = Who::KeyA, B = Who::KeyB, AB = Who::KeyAOrB;

int condition(int c1, int c2, int c3)
{
    return c1 * 4 + c2 * 2 + c3;
}

// The data-block table of the card's data sheet, row by row as it is printed (C1 C2 C3).
TEST(AccessConditions, DataBlockTableOfTheDataSheet)
{
    struct Row {
        int c1, c2, c3;
        DataBlockRights rights;
    };
    const Row table[] = {
        {0, 0, 0, {AB, AB, AB, AB}}, {0, 1, 0, {AB, N, N, N}}, {1, 0, 0, {AB, B, N, N}}, {1, 1, 0, {AB, B, B, AB}},
        {0, 0, 1, {AB, N, N, AB}},   {0, 1, 1, {B, B, N, N}},  {1, 0, 1, {B, N, N, N}},  {1, 1, 1, {N, N, N, N}},
    };
    for (const Row &r : table)
        EXPECT_EQ(DataRightsOf(condition(r.c1, r.c2, r.c3)), r.rights) << r.c1 << r.c2 << r.c3;
}

TEST(AccessConditions, TrailerTableOfTheDataSheet)
{
    struct Row {
        int c1, c2, c3;
        TrailerRights rights; // key A read/write, access bits read/write, key B read/write
    };
    const Row table[] = {
        {0, 0, 0, {N, A, A, N, A, A}},  {0, 1, 0, {N, N, A, N, A, N}},  {1, 0, 0, {N, B, AB, N, N, B}},
        {1, 1, 0, {N, N, AB, N, N, N}}, {0, 0, 1, {N, A, A, A, A, A}},  {0, 1, 1, {N, B, AB, B, N, B}},
        {1, 0, 1, {N, N, AB, B, N, N}}, {1, 1, 1, {N, N, AB, N, N, N}},
    };
    for (const Row &r : table)
        EXPECT_EQ(TrailerRightsOf(condition(r.c1, r.c2, r.c3)), r.rights) << r.c1 << r.c2 << r.c3;
}

// Byte strings that appear on real cards, with the conditions the data sheet's bit layout gives.
TEST(AccessConditions, KnownByteStrings)
{
    struct Case {
        AccessBytes bytes;
        AccessConditions conditions;
        TrailerVerdict verdict;
    };
    const Case cases[] = {
        {{0xFF, 0x07, 0x80}, {0, 0, 0, 1}, TrailerVerdict::Open},         // transport configuration
        {{0x7F, 0x07, 0x88}, {0, 0, 0, 3}, TrailerVerdict::Open},         // keys and bits under key B
        {{0x78, 0x77, 0x88}, {4, 4, 4, 3}, TrailerVerdict::Open},         // data written with key B only
        {{0xFF, 0x0F, 0x00}, {0, 0, 0, 0}, TrailerVerdict::Open},         // bits frozen, data free
        {{0x0F, 0x00, 0xFF}, {3, 3, 3, 3}, TrailerVerdict::Open},         // everything under key B
        {{0xFF, 0x07, 0x81}, {0, 0, 0, 0}, TrailerVerdict::Inconsistent}, // one bit off
        {{0x00, 0x00, 0x00}, {0, 0, 0, 0}, TrailerVerdict::Inconsistent},
    };
    for (const Case &c : cases) {
        const auto decoded = DecodeAccessBytes(c.bytes);
        EXPECT_EQ(JudgeAccessBytes(c.bytes), c.verdict);
        if (c.verdict == TrailerVerdict::Inconsistent) {
            EXPECT_FALSE(decoded.has_value());
            EXPECT_FALSE(AccessBytesConsistent(c.bytes));
            continue;
        }
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, c.conditions);
        EXPECT_EQ(EncodeAccessBytes(c.conditions), c.bytes);
    }
}

TEST(AccessConditions, EveryCombinationEncodesConsistentlyAndDecodesBack)
{
    for (int n = 0; n < 8 * 8 * 8 * 8; ++n) {
        const AccessConditions c = {n & 7, (n >> 3) & 7, (n >> 6) & 7, (n >> 9) & 7};
        const AccessBytes bytes = EncodeAccessBytes(c);
        ASSERT_TRUE(AccessBytesConsistent(bytes)) << n;
        ASSERT_EQ(DecodeAccessBytes(bytes), c) << n;
        // Any single flipped bit breaks the pairing of a plain bit with its inverted copy.
        for (int b = 0; b < 24; ++b) {
            AccessBytes flipped = bytes;
            flipped[static_cast<size_t>(b / 8)] ^= static_cast<uint8_t>(1 << (b % 8));
            ASSERT_FALSE(AccessBytesConsistent(flipped)) << n << " bit " << b;
        }
    }
}

// Which trailers leave a sector that can be re-keyed and written. A key B that the trailer lets
// be read does not open the sector, so rights held by key B alone do not count there.
TEST(AccessConditions, VerdictForEachTrailerCondition)
{
    struct Case {
        AccessConditions c;
        TrailerVerdict verdict;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, TrailerVerdict::Open},
        {{0, 0, 0, 1}, TrailerVerdict::Open},
        {{0, 0, 0, 2}, TrailerVerdict::NotRekeyable}, // nobody writes keys
        {{0, 0, 0, 3}, TrailerVerdict::Open},
        {{0, 0, 0, 4}, TrailerVerdict::Open},
        {{0, 0, 0, 5}, TrailerVerdict::NotRekeyable},
        {{0, 0, 0, 6}, TrailerVerdict::NotRekeyable},
        {{0, 0, 0, 7}, TrailerVerdict::NotRekeyable},
        {{0, 7, 0, 1}, TrailerVerdict::Open},        // block 1 locked, but the bits can still change
        {{0, 7, 0, 4}, TrailerVerdict::NotWritable}, // block 1 locked and the bits frozen
        {{2, 0, 0, 0}, TrailerVerdict::NotWritable}, // read only with the bits frozen
        {{0, 0, 2, 0}, TrailerVerdict::NotWritable}, // the same for block 2
        {{0, 0, 7, 4}, TrailerVerdict::NotWritable}, // block 2 locked, bits frozen
        {{0, 0, 7, 3}, TrailerVerdict::Open},        // block 2 locked, but the bits can still change
        {{3, 0, 0, 0}, TrailerVerdict::NotWritable}, // write with key B, which is readable here
        {{3, 0, 0, 4}, TrailerVerdict::Open},        // the same block where key B is secret
    };
    for (const Case &c : cases)
        EXPECT_EQ(JudgeAccessBytes(EncodeAccessBytes(c.c)), c.verdict) << c.c[0] << c.c[1] << c.c[2] << c.c[3];
}

TEST(AccessConditions, KeyBReadableTakesKeyBRightsAway)
{
    EXPECT_EQ(EffectiveDataRights(3, 1), (DataBlockRights{N, N, N, N}));
    EXPECT_EQ(EffectiveDataRights(6, 1), (DataBlockRights{A, N, N, A}));
    EXPECT_EQ(EffectiveDataRights(6, 3), DataRightsOf(6));
    EXPECT_EQ(EffectiveTrailerRights(1), TrailerRightsOf(1)); // key A does everything there
}

} // namespace
