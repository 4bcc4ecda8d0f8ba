#include "sectors/Hex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Block = std::array<uint8_t, 16>;

TEST(BytesToHex, TwoUpperCaseDigitsPerByteHighNibbleFirst)
{
    const uint8_t bytes[] = {0x00, 0x0A, 0xF0, 0xFF, 0x5C, 0x9B};
    EXPECT_EQ(BytesToHex(bytes, 6), "000AF0FF5C9B");
    // Only the first `count` bytes, as the sector read takes 16 of a larger buffer.
    EXPECT_EQ(BytesToHex(bytes, 2), "000A");
    EXPECT_EQ(BytesToHex(bytes, 0), "");
}

TEST(HexDigitValue, FollowsTheFormulaForEveryCharacter)
{
    struct Case {
        char c;
        int value;
    };
    const Case cases[] = {
        {'0', 0},   {'9', 9},    {'A', 10},  {'F', 15},   {'G', 16},
        // Lower case and other characters land outside 0..15 by c - 55.
        {'a', 42},  {'f', 47},   {' ', -23}, {'\0', -55}, {'/', -8},
        // The code is taken as unsigned 8-bit, whatever the sign of char.
        {'\xC8', 145}, {'\xFF', 200},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexDigitValue(c.c), c.value) << "code " << static_cast<int>(static_cast<unsigned char>(c.c));
}

TEST(HexToBytes, PairsModulo256)
{
    struct Case {
        std::string text;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"", {}},
        {"7", {}},                   // a lone character is ignored
        {"00FF0A", {0x00, 0xFF, 0x0A}},
        {"0AF", {0x0A}},             // so is a last odd one
        {"ab", {0xCB}},              // 16 x 42 + 43 = 715
        {"G0", {0x00}},              // 16 x 16 = 256
        {"  ", {0x79}},              // 16 x -23 - 23 = -391, which is 121 modulo 256
        {"zz", {0x73}},              // 16 x 67 + 67 = 1139
    };
    for (const Case &c : cases)
        EXPECT_EQ(HexToBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(HexToBytes, ReadsBackWhatBytesToHexWrites)
{
    std::vector<uint8_t> all(256);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(HexToBytes(BytesToHex(all.data(), all.size())), all);
}

TEST(DecodeBlockHex, PairsInEitherCaseFirstPairFirst)
{
    EXPECT_THAT(DecodeBlockHex("00112233445566778899AABBCCDDEEFF"),
                ElementsAre(0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, //
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF));
    EXPECT_EQ(DecodeBlockHex("00112233445566778899aabbccddeeff"), DecodeBlockHex("00112233445566778899AABBCCDDEEFF"));
    EXPECT_THAT(DecodeBlockHex("aBcD"), ElementsAre(0xAB, 0xCD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
}

TEST(DecodeBlockHex, StopsAtTheFirstPairThatIsNotHex)
{
    struct Case {
        std::string text;
        Block block;
    };
    const Case cases[] = {
        {"", Block{}},
        {"0102G30405", Block{0x01, 0x02}},     // "G3" ends it; "04", "05" are not read
        {"01 20304", Block{0x01}},             // a blank inside a pair
        {"0102030", Block{0x01, 0x02, 0x03}},  // an odd last digit is half a pair
        {"x1FF", Block{}},
    };
    for (const Case &c : cases)
        EXPECT_THAT(DecodeBlockHex(c.text), ElementsAreArray(c.block)) << '"' << c.text << '"';
}

TEST(DecodeBlockHex, NeverMoreThanSixteenBytes)
{
    const std::string text = std::string(32, 'E') + "1234567890";
    Block all;
    all.fill(0xEE);
    EXPECT_EQ(DecodeBlockHex(text), all);
}

} // namespace
