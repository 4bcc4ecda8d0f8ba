#include "settings/Scrambler.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

bool isUpperHex(const QByteArray &text)
{
    return QRegularExpression(QStringLiteral("^[0-9A-F]*$")).match(QString::fromLatin1(text)).hasMatch();
}

// Stored texts were worked out by hand from the algorithm with this program's seed, multiplier
// and addend. They pin the file format: a build that stores keys differently cannot read the
// settings files already in use.
struct StoredCase {
    const char *text;
    const char *stored;
};

class ScramblerFormat : public ::testing::TestWithParam<StoredCase> {};

TEST_P(ScramblerFormat, StoresTheKnownTextAndReadsItBack)
{
    const QByteArray text(GetParam().text);
    const QByteArray stored = ScramblePassword(text, kScrambleSeed);
    EXPECT_EQ(stored, QByteArray(GetParam().stored));
    EXPECT_EQ(UnscramblePassword(stored, kScrambleSeed), text);
}

INSTANTIATE_TEST_SUITE_P(KnownTexts, ScramblerFormat,
                         ::testing::Values(
                             // The design key of the password fields: 12 characters, 24 upper-case digits.
                             StoredCase{"3A5C7E91B2D4", "1F141D25D25473BA597010E2"},
                             // The first character equals the seed's upper byte (0x2C): stored as itself.
                             StoredCase{",A5C7E91B2D4", "2C5D98F7FA1595C136F8D150"},
                             // The tenth character equals the running key's upper byte there (0x42): stored as itself,
                             // and the characters after it still depend on the key advancing with zero.
                             StoredCase{"3A5C7E91BBD4", "1F141D25D25473BA59425962"},
                             // 8-bit characters beyond ASCII (a GB2312 text).
                             StoredCase{"\xB2\xE2\xCA\xD4", "9E0396A9"}, StoredCase{"", ""}));

TEST(Scrambler, EveryTextWithoutZeroBytesComesBack)
{
    for (const QByteArray &text : {QByteArray("A"), QByteArray("FFFFFFFFFFFF"), QByteArray("000000000000"),
                                   QByteArray("密码 with spaces"), QByteArray(300, '\xFF')}) {
        const QByteArray stored = ScramblePassword(text, kScrambleSeed);
        EXPECT_EQ(stored.size(), 2 * text.size());
        EXPECT_TRUE(isUpperHex(stored)) << stored.constData();
        EXPECT_EQ(UnscramblePassword(stored, kScrambleSeed), text);
    }
    // Every single character, and each in the second position after every other first one: the
    // zero case is met wherever the key's upper byte happens to be.
    for (int first = 1; first < 256; ++first) {
        for (int second = 1; second < 256; ++second) {
            const QByteArray text{static_cast<char>(first), static_cast<char>(second)};
            ASSERT_EQ(UnscramblePassword(ScramblePassword(text, kScrambleSeed), kScrambleSeed), text)
                << first << ' ' << second;
        }
    }
}

TEST(Scrambler, TheSeedMatters)
{
    const QByteArray text("3A5C7E91B2D4");
    const QByteArray stored = ScramblePassword(text, kScrambleSeed);
    EXPECT_NE(ScramblePassword(text, kScrambleSeed + 1), stored);
    EXPECT_EQ(UnscramblePassword(ScramblePassword(text, 0xFFFF), 0xFFFF), text);
    EXPECT_NE(UnscramblePassword(stored, 0), text);
}

// Hand-edited or damaged keys decode by the digit formula to some other text, quietly.
TEST(Scrambler, StoredTextThatIsNotHexDecodesQuietly)
{
    const QByteArray stored = ScramblePassword("3A5C7E91B2D4", kScrambleSeed);

    // Lower-case digits have other values in the formula, so the text read back differs.
    const QByteArray lower = UnscramblePassword(stored.toLower(), kScrambleSeed);
    EXPECT_EQ(lower.size(), 12);
    EXPECT_NE(lower, QByteArray("3A5C7E91B2D4"));

    // An odd last character is ignored.
    EXPECT_EQ(UnscramblePassword(stored + "7", kScrambleSeed), QByteArray("3A5C7E91B2D4"));

    const QByteArray junkTexts[] = {"zz!!", "GHIJKL", " ", "\xFF\x80\x01\x02", QByteArray(5000, 'q')};
    for (const QByteArray &junk : junkTexts) {
        EXPECT_EQ(UnscramblePassword(junk, kScrambleSeed).size(), junk.size() / 2) << junk.left(10).constData();
    }
}

} // namespace
