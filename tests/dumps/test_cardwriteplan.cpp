#include "dumps/CardWritePlan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

CardDump wholeCard(const AccessBytes &access = kTransportAccessBytes)
{
    CardDump d;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        CardDump::Block b{};
        b.fill(static_cast<uint8_t>(n));
        if (n % 4 == 3) {
            b[6] = access[0];
            b[7] = access[1];
            b[8] = access[2];
        }
        d.setBlock(n, b);
    }
    return d;
}

void setAccess(CardDump &d, int sector, const AccessBytes &a)
{
    auto &t = d.blocks[static_cast<size_t>(sector * 4 + 3)];
    t[6] = a[0];
    t[7] = a[1];
    t[8] = a[2];
}

TEST(CardWritePlan, DataBlocksSectorBySectorNeverBlockZeroNoTrailerUnlessAsked)
{
    const CardWritePlan plan = PlanCardWrite(wholeCard(), false);
    std::vector<int> expected;
    for (int s = 0; s < 16; ++s)
        for (int j = 0; j < 3; ++j)
            if (s * 4 + j != 0)
                expected.push_back(s * 4 + j);
    EXPECT_EQ(plan.blocks, expected);
    EXPECT_EQ(plan.trailers, 0);
    EXPECT_TRUE(plan.refused.empty());

    const CardWritePlan withTrailers = PlanCardWrite(wholeCard(), true);
    EXPECT_EQ(withTrailers.trailers, 16);
    EXPECT_EQ(withTrailers.blocks.size(), 47u + 16u);
    EXPECT_EQ(withTrailers.blocks[0], 1);
    EXPECT_EQ(withTrailers.blocks[2], 3); // the trailer after its sector's data blocks
    EXPECT_EQ(withTrailers.blocks.back(), 63);
}

TEST(CardWritePlan, UnreadBlocksAreLeftOut)
{
    CardDump d = wholeCard();
    d.forgetBlock(5);
    d.known[6][3] = false;
    for (int n = 8; n < 12; ++n)
        d.forgetBlock(n); // sector 2 not read at all: nothing of it, no refusal
    const CardWritePlan plan = PlanCardWrite(d, true);
    EXPECT_TRUE(plan.refused.empty());
    for (int n : {5, 6, 8, 9, 10, 11})
        EXPECT_EQ(std::count(plan.blocks.begin(), plan.blocks.end(), n), 0) << n;
    EXPECT_EQ(std::count(plan.blocks.begin(), plan.blocks.end(), 7), 1);
}

// Every sector whose trailer would lock it is named, and then nothing is written at all.
TEST(CardWritePlan, TrailersThatWouldLockASectorRefuseTheWholeWrite)
{
    CardDump d = wholeCard();
    setAccess(d, 2, {0xFF, 0x07, 0x81});              // inconsistent
    setAccess(d, 5, EncodeAccessBytes({0, 0, 0, 6})); // keys frozen
    setAccess(d, 9, EncodeAccessBytes({0, 0, 2, 4})); // block 2 read only, bits frozen
    d.known[51][0] = false;                           // key A of sector 12 not read
    const CardWritePlan plan = PlanCardWrite(d, true);
    ASSERT_EQ(plan.refused.size(), 4u);
    EXPECT_EQ(plan.refused[0].sector, 2);
    EXPECT_EQ(plan.refused[0].verdict, TrailerVerdict::Inconsistent);
    EXPECT_EQ(plan.refused[1].sector, 5);
    EXPECT_EQ(plan.refused[1].verdict, TrailerVerdict::NotRekeyable);
    EXPECT_EQ(plan.refused[2].sector, 9);
    EXPECT_EQ(plan.refused[2].verdict, TrailerVerdict::NotWritable);
    EXPECT_EQ(plan.refused[3].sector, 12);
    EXPECT_TRUE(plan.refused[3].partlyUnread);
    EXPECT_TRUE(plan.refused[3].keyAUnread);
    EXPECT_FALSE(plan.refused[2].partlyUnread);
    EXPECT_FALSE(plan.refused[2].keyAUnread);
    EXPECT_TRUE(plan.blocks.empty());
    // A trailer with key A read and key B not is refused too, for its key B.
    CardDump keyB = wholeCard();
    keyB.known[19][15] = false;
    const CardWritePlan keyBPlan = PlanCardWrite(keyB, true);
    ASSERT_EQ(keyBPlan.refused.size(), 1u);
    EXPECT_TRUE(keyBPlan.refused[0].partlyUnread);
    EXPECT_FALSE(keyBPlan.refused[0].keyAUnread);
    // Without trailers the same dump writes its data blocks.
    EXPECT_EQ(PlanCardWrite(d, false).blocks.size(), 47u);
}

} // namespace
