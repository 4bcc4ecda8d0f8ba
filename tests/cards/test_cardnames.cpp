// Holder names to and from the card on machines with different code pages.
#include "cards/CardNames.h"

#include "support/FakeCodePages.h"

#include <gtest/gtest.h>

namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// 张东国 in GB2312, and 張東國 in Big5.
const std::string kGBName = bytes({0xD5, 0xC5, 0xB6, 0xAB, 0xB9, 0xFA});
const std::string kBig5Name = bytes({0xB1, 0x69, 0xAA, 0x46, 0xB0, 0xEA});

enum class Machine { System936, Has936, Lacks936 };

struct Branch {
    const char *what;
    Machine machine;
};

FakeCodePages *makeMachine(Machine m)
{
    switch (m) {
    case Machine::System936: return new FakeCodePages(936);
    case Machine::Has936: return new FakeCodePages(950);
    case Machine::Lacks936: break;
    }
    return new FakeCodePages(950, {936});
}

class CardNames : public ::testing::TestWithParam<Branch> {
  protected:
    void SetUp() override { machine.reset(makeMachine(GetParam().machine)); }
    std::unique_ptr<FakeCodePages> machine;
};

// Whatever the operator's machine, the card gets simplified GB2312.
TEST_P(CardNames, WriteSimplifiedGB2312ToTheCard)
{
    EXPECT_EQ(CardNameToLocal(u"張東國"), kGBName);
    EXPECT_EQ(CardNameToLocal(u"张东国"), kGBName);
    EXPECT_EQ(CardNameToLocal(u"Li 3"), "Li 3");
    EXPECT_EQ(CardNameToLocal(u""), "");
}

INSTANTIATE_TEST_SUITE_P(Machines, CardNames,
                         ::testing::Values(Branch{"System936", Machine::System936}, Branch{"Has936", Machine::Has936},
                                           Branch{"Lacks936", Machine::Lacks936}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST(CardNamesOn936, CardBytesAreShownAsTheyAre)
{
    FakeCodePages machine(936);
    EXPECT_EQ(CardNameFromLocal(kGBName), kGBName);
    // Not even bytes that are no GB2312 are touched.
    const std::string odd = bytes({0xFF, 0x00, 0xB6});
    EXPECT_EQ(CardNameFromLocal(odd), odd);
    EXPECT_TRUE(machine.decoded.empty());
    // Encoded in the system code page itself.
    EXPECT_EQ(CardNameToLocal(u"東x"), bytes({0xB6, 0xAB, 'x'}));
    EXPECT_TRUE(machine.encoded == std::vector<unsigned>{936});
}

TEST(CardNamesOn950, ShowsTheCardNameInTraditionalCharacters)
{
    FakeCodePages machine(950);
    EXPECT_EQ(CardNameFromLocal(kGBName), kBig5Name);
    EXPECT_TRUE(machine.decoded == std::vector<unsigned>{936});
    EXPECT_TRUE(machine.encoded == std::vector<unsigned>{950});
    // A character Big5 lacks shows as the code page's default character.
    EXPECT_EQ(CardNameFromLocal(bytes({'A', 0xA4, 0xA2})), "A?");
}

TEST(CardNamesOn950, WritesATraditionalNameAsSimplifiedGB2312)
{
    FakeCodePages machine(950);
    EXPECT_EQ(CardNameToLocal(u"張東國"), kGBName);
    EXPECT_TRUE(machine.encoded == std::vector<unsigned>{936});
    // What GB2312 lacks becomes '?'.
    EXPECT_EQ(CardNameToLocal(u"a\uD55Cb"), "a?b");
}

TEST(CardNamesWithout936, GoThroughBig5AndThePairTables)
{
    FakeCodePages machine(950, {936});
    EXPECT_EQ(CardNameFromLocal(kGBName), kBig5Name);
    EXPECT_EQ(CardNameToLocal(u"張東国"), kGBName);
    // Only Big5 was ever converted by the system.
    for (unsigned cp : machine.decoded)
        EXPECT_EQ(cp, 950u);
    for (unsigned cp : machine.encoded)
        EXPECT_EQ(cp, 950u);
    // A GB2312 character without a Big5 counterpart arrives as two spaces; a simplified name that
    // has no traditional form in Big5 is written as '?'.
    EXPECT_EQ(CardNameFromLocal(bytes({0xF7, 0xFE, 'A'})), "  A");
    EXPECT_EQ(CardNameToLocal(u"A\uD55C"), "A?");
}

TEST(CardNamesOn1252, ConvertTheCardNameForTheSystemCodePage)
{
    // A Western machine with the Chinese code pages installed: what 1252 lacks becomes '?'.
    FakeCodePages machine(1252);
    if (!machine.isValidCodePage(1252))
        GTEST_SKIP() << "no converter for code page 1252 on this system";
    EXPECT_EQ(CardNameFromLocal(bytes({'L', 'i', 0xB6, 0xAB})), "Li?");
    EXPECT_EQ(CardNameToLocal(u"東"), bytes({0xB6, 0xAB}));
}

} // namespace
