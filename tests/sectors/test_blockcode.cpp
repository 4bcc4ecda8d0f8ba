/*
 * Pins the arithmetic that packs a block choice and a key choice into one integer, and the lookup
 * that turns such an integer back into list positions. Tables supply the edge cases in both
 * directions, and two loops then walk the whole S50 list. The remaining tests cover the trailer a
 * selection leads to, the texts accepted as a key, and the layout of a trailer written as hex
 * digits.
 */
#include <gtest/gtest.h>

#include <set>

#include "sectors/BlockCode.h"

namespace {

// An item of -1 means nothing is selected. Key 1 adds 64 to the block number, so item 1 gives 2
// with key 0 and 66 with key 1.
struct SelectionCase {
    int cardType, item, key;
    int32_t code;
};

class BlockCodeOfSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(BlockCodeOfSelection, PacksBlockAndKeyFlag)
{
    const SelectionCase &c = GetParam();
    EXPECT_EQ(BlockCodeFor(c.cardType, c.item, c.key), c.code);
}

// Item 46 shows the S50 rule at its end: sector 47/3 = 15, block 47%3 = 2, so 15 x 4 + 2 = 62, and
// 126 with the key flag.
INSTANTIATE_TEST_SUITE_P(Table, BlockCodeOfSelection,
                         ::testing::Values(
                             // S50: item k names sector (k+1)/3, block (k+1)%3.
                             SelectionCase{0, 0, 0, 1}, SelectionCase{0, 1, 0, 2}, SelectionCase{0, 2, 0, 4},
                             SelectionCase{0, 3, 0, 5}, SelectionCase{0, 46, 0, 62}, SelectionCase{0, 1, 1, 66},
                             SelectionCase{0, 46, 1, 126},
                             // No card type selected counts as S50; no list item is block 0.
                             SelectionCase{-1, 2, 0, 4}, SelectionCase{0, -1, 0, 0}, SelectionCase{0, -1, 1, 64},
                             // Mifare Line: data area 2, value area 4.
                             SelectionCase{1, 0, 0, 2}, SelectionCase{1, 1, 0, 4}, SelectionCase{1, 0, 1, 66},
                             SelectionCase{1, 1, 1, 68},
                             // An unknown card type names no block but keeps the key choice.
                             SelectionCase{2, 5, 0, 0}, SelectionCase{2, 5, 1, 64}));

TEST(BlockCodeOfSelection, S50ListCoversEveryDataBlockOnceAndNoTrailer)
{
    std::set<int32_t> codes;
    for (int k = 0; k < kS50ItemCount; ++k) {
        const int32_t code = BlockCodeFor(kCardTypeS50, k, 0);
        EXPECT_NE(code % 4, 3) << "item " << k << " names a trailer";
        EXPECT_NE(code, 0) << "item " << k << " names the manufacturer block";
        EXPECT_EQ(code, BlockNumber(S50ItemSector(k), S50ItemBlock(k)));
        codes.insert(code);
    }
    // The set drops duplicates, so its size counts distinct blocks: 16 sectors of 3 data blocks,
    // less block 0.
    EXPECT_EQ(codes.size(), 47u);
    EXPECT_EQ(*codes.begin(), 1);
    EXPECT_EQ(*codes.rbegin(), 62);
}

// The inverse is sector x 3 + block - 1 after the key flag is taken off: 66 leaves block 2 and
// gives item 1, while 7 is sector 1, block 3 and gives item 5.
struct RestoreCase {
    int32_t code;
    int item, key;
};

class SelectionOfBlockCode : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(SelectionOfBlockCode, RestoresItemAndKey)
{
    const RestoreCase &c = GetParam();
    EXPECT_EQ(SectorItemForCode(c.code), c.item);
    EXPECT_EQ(KeyItemForCode(c.code), c.key);
}

INSTANTIATE_TEST_SUITE_P(Table, SelectionOfBlockCode,
                         ::testing::Values(RestoreCase{2, 1, 0}, RestoreCase{66, 1, 1}, RestoreCase{4, 2, 0},
                                           RestoreCase{0, -1, 0},
                                           // A trailer selects the next sector's block-0 item ...
                                           RestoreCase{7, 5, 0},
                                           // ... which for the last sector lies past the list.
                                           RestoreCase{63, 47, 0}, RestoreCase{127, 47, 1}, RestoreCase{62, 46, 0},
                                           RestoreCase{64, -1, 1}));

// Only codes the list can produce come back unchanged. Trailers are left out because they share an
// item with the next sector.
TEST(SelectionOfBlockCode, RoundTripsEveryListItem)
{
    for (int k = 0; k < kS50ItemCount; ++k)
        for (int key : {0, 1}) {
            const int32_t code = BlockCodeFor(kCardTypeS50, k, key);
            EXPECT_EQ(SectorItemForCode(code), k);
            EXPECT_EQ(KeyItemForCode(code), key);
        }
}

// The session code counts only when item is -1.
struct KeyBlockCase {
    int cardType, item, key;
    int32_t sessionCode;
    int32_t code;
};

class KeyBlockCode : public ::testing::TestWithParam<KeyBlockCase> {};

TEST_P(KeyBlockCode, NamesTheTrailerOfTheSelection)
{
    const KeyBlockCase &c = GetParam();
    EXPECT_EQ(KeyBlockCodeFor(c.cardType, c.item, c.key, c.sessionCode), c.code);
}

// Item 9 lies in sector 10/3 = 3, whose trailer is 15, or 79 with key 1. Session code 73 is block
// 9 plus the flag; the flag is dropped, and sector 2 gives trailer 11.
INSTANTIATE_TEST_SUITE_P(Table, KeyBlockCode,
                         ::testing::Values(
                             // S50: sector 0 items, sector 3 block 1 (item 9), the last item; the session's code
                             // does not matter while an item is selected.
                             KeyBlockCase{0, 0, 0, 40, 3}, KeyBlockCase{0, 1, 0, 40, 3}, KeyBlockCase{0, 2, 0, 40, 7},
                             KeyBlockCase{0, 9, 0, 40, 15}, KeyBlockCase{0, 9, 1, 40, 79},
                             KeyBlockCase{0, 46, 0, 40, 63}, KeyBlockCase{-1, 9, 0, 0, 15},
                             // Line: the item's own code.
                             KeyBlockCase{1, 0, 0, 0, 2}, KeyBlockCase{1, 1, 0, 0, 4}, KeyBlockCase{1, 1, 1, 0, 68},
                             // No item: the trailer of the session's sector, key flag from the key choice only.
                             KeyBlockCase{0, -1, 0, 0, 3}, KeyBlockCase{0, -1, 0, 63, 63},
                             KeyBlockCase{0, -1, 0, 9, 11}, KeyBlockCase{0, -1, 1, 9, 75},
                             KeyBlockCase{0, -1, 0, 73, 11}, KeyBlockCase{1, -1, 0, 4, 7}));

TEST(KeyText, AcceptsExactlyTwelveHexDigits)
{
    struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"3A5C7E91B2D4", true},
        {"ffffffffffff", true},
        {"000000000000", true},
        {"aBcDeF012345", true},
        {"3A5C7E91B2D", false},
        {"3A5C7E91B2D45", false},
        {"", false},
        {"3A5C7E91B2DG", false},
        {"3A5C7E91B2D ", false},
        {" A5C7E91B2D4", false},
        {"3A5C-E91B2D4", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsKeyText(c.text), c.ok) << '"' << c.text << '"';
    // The explicit length keeps the zero byte in the view, so the text has the right length and
    // fails on that character alone. The literal is split because "\01" would be read as one octal
    // escape.
    EXPECT_FALSE(IsKeyText(std::string_view("3A5C7E\0"
                                            "1B2D4",
                                            12)));
}

// 12 + 8 + 12 digits make the 32 of a 16-byte block, so the access conditions start at offset 12.
TEST(TrailerText, KeyAThenAccessConditionsThenKeyB)
{
    const std::string t = TrailerText("A0A1A2A3A4A5", "B0B1B2B3B4B5");
    EXPECT_EQ(t, "A0A1A2A3A4A5FF078069B0B1B2B3B4B5");
    ASSERT_EQ(t.size(), 32u);
    EXPECT_EQ(t.substr(12, 8), "FF078069");
}

} // namespace
