// Which encoding a text file without a byte-order mark is read in: UTF-8 only where its reading
// is the plausible one.
#include "cards/TextEncoding.h"

#include "support/FakeCodePages.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstring>

#include <string>

namespace {

std::string utf8(const char16_t *text)
{
    return QString::fromUtf16(text).toStdString();
}

TEST(TextEncoding, MarksDecideAndNothingAfterANulCounts)
{
    FakeCodePages pages(936);
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        size_t begin, end;
    } cases[] = {
        {std::string("\xFF\xFE"
                     "a\0",
                     4),
         TextEncoding::Utf16LE, 2, 4},
        {std::string("\xFE\xFF\0a", 4), TextEncoding::Utf16BE, 2, 4},
        {"\xEF\xBB\xBF\xD6\xA3\xCE\xB0", TextEncoding::Utf8, 3, 7},
        {std::string("ab\0\xFF", 4), TextEncoding::Utf8, 0, 2},
        {"", TextEncoding::Utf8, 0, 0},
    };
    for (const Case &c : cases) {
        const TextLayout layout = DecideTextEncoding(c.bytes.data(), c.bytes.size(), pages);
        EXPECT_EQ(layout.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(layout.begin, c.begin) << c.bytes;
        EXPECT_EQ(layout.end, c.end) << c.bytes;
    }
}

TEST(TextEncoding, Utf8OnlyWhereItsReadingIsThePlausibleOne)
{
    struct Case {
        const char *name;
        std::string bytes;
        TextEncoding on936, on950, on1252;
    };
    const auto U8 = TextEncoding::Utf8;
    const auto CP = TextEncoding::CodePage;
    const Case cases[] = {
        // GB2312 names that are well-formed UTF-8 too, read there as signs of other scripts.
        {"郑伟", "\xD6\xA3\xCE\xB0", CP, CP, U8},
        {"谢英 in a line", "12\t\xD0\xBB\xD3\xA2\r\n", CP, CP, U8},
        // Not UTF-8 at all.
        {"张三", "\xD5\xC5\xC8\xFD", CP, CP, CP},
        // Chinese UTF-8 with its punctuation.
        {"UTF-8 names", utf8(u"阿依古丽·买买提\t王（小）、“李”…\t𠀋"), U8, U8, U8},
        {"ASCII", "1001\tE01\tZhang San\r\n", U8, U8, U8},
        // Other UTF-8: the Chinese code pages cannot read these bytes.
        {"Latin letters", utf8(u"Émile\tMüller"), U8, U8, U8},
        // Accented letters that are GB2312 pairs too (é C3 A9 is 茅, í C3 AD 铆, ü C3 BC 眉), in
        // words of Latin letters: UTF-8.
        {"José García", utf8(u"1001\tE01\tJosé García\r\n"), U8, U8, U8},
        {"Lü Wei", utf8(u"2\t\tLü Wei"), U8, U8, U8},
        {"a middle dot between letters", utf8(u"Jean·Paul"), U8, U8, U8},
        // One GB2312 character that reads as a Latin letter or a middle dot on its own: 茅, 路.
        {"茅 alone", "1\t\t\xC3\xA9\r\n", CP, CP, U8},
        {"路 alone", "1\t\t\xC2\xB7\r\n", CP, CP, U8},
        {"茅路", "\xC3\xA9\xC2\xB7", CP, CP, U8},
        // GB2312 pairs that are overlong UTF-8 (C1 BA would be "z", C0 BC "<") or surrogates
        // (ED A1 B0): no UTF-8 at all.
        {"梁兰", "\xC1\xBA\xC0\xBC", CP, CP, CP},
        {"surrogates", "\xED\xA1\xB0\xED\xA1\xB0", CP, CP, CP},
        {"emoji", utf8(u"\U0001F600"), U8, U8, U8},
    };
    for (const Case &c : cases) {
        for (const auto &[cp, expected] :
             {std::pair{936u, c.on936}, std::pair{950u, c.on950}, std::pair{1252u, c.on1252}}) {
            FakeCodePages pages(cp);
            EXPECT_EQ(DecideTextEncoding(c.bytes.data(), c.bytes.size(), pages).encoding, expected)
                << c.name << " on code page " << cp;
        }
    }
}

TEST(TextEncoding, Utf8CharactersAreTheWellFormedOnes)
{
    struct Case {
        std::string bytes;
        bool ok;
        size_t taken;
        char32_t cp;
    } cases[] = {
        {"\xC0\x80", false, 1, 0xFFFD},
        {"\xC1\xBF", false, 1, 0xFFFD}, // overlong two bytes
        {"\xC2\x80", true, 2, 0x80},
        {"\xDF\xBF", true, 2, 0x7FF},
        {"\xE0\x9F\xBF", false, 1, 0xFFFD},
        {"\xE0\xA0\x80", true, 3, 0x800},
        {"\xED\xA0\x80", false, 1, 0xFFFD},
        {"\xED\xBF\xBF", false, 1, 0xFFFD}, // surrogates
        {"\xED\x9F\xBF", true, 3, 0xD7FF},
        {"\xEE\x80\x80", true, 3, 0xE000},
        {"\xF0\x8F\xBF\xBF", false, 1, 0xFFFD},
        {"\xF0\x90\x80\x80", true, 4, 0x10000},
        {"\xF4\x8F\xBF\xBF", true, 4, 0x10FFFF},
        {"\xF4\x90\x80\x80", false, 1, 0xFFFD},
        {"\xF5\x80\x80\x80", false, 1, 0xFFFD},
        {"\x80", false, 1, 0xFFFD},
        {"\xE4\xB8", false, 2, 0xFFFD},
        {"\xE4\xB8\x41", false, 2, 0xFFFD},
    };
    for (const Case &c : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(c.bytes.data());
        char32_t cp = 0;
        bool ok = !c.ok;
        EXPECT_EQ(DecodeUtf8Char(p, p + c.bytes.size(), cp, ok), c.taken) << testing::PrintToString(c.bytes);
        EXPECT_EQ(ok, c.ok) << testing::PrintToString(c.bytes);
        EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
    }
    // Decoded text never holds half of a surrogate pair.
    bool ok = false;
    EXPECT_EQ(DecodeText("\xEF\xBB\xBF"
                         "a\xED\xA0\x80"
                         "b",
                         ok),
              u"a\uFFFD\uFFFD\uFFFDb");
}

// Three-byte sequences have a short way through the decoder: every lead byte of them, with
// second and third bytes on both sides of the continuation range, whole and cut short by the end
// of the text, decodes as reading it one character at a time gives it.
TEST(TextEncoding, ThreeByteSequencesDecodeAsCharacterByCharacter)
{
    const uint8_t others[] = {0x41, 0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xC0, 0xE4, 0xFF};
    int compared = 0;
    for (int lead = 0xE0; lead <= 0xEF; ++lead) {
        for (const uint8_t second : others) {
            for (const uint8_t third : others) {
                for (size_t cut = 1; cut <= 4; ++cut) {
                    const uint8_t all[] = {uint8_t(lead), second, third, 'x'};
                    std::u16string fast;
                    AppendUtf8AsUtf16(all, all + cut, fast);
                    std::u16string slow;
                    for (const uint8_t *p = all; p < all + cut;) {
                        char32_t cp = 0;
                        bool ok = false;
                        p += DecodeUtf8Char(p, all + cut, cp, ok);
                        slow.push_back(char16_t(cp));
                    }
                    EXPECT_EQ(fast, slow) << std::hex << lead << ' ' << int(second) << ' ' << int(third) << " cut "
                                          << cut;
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 16 * 10 * 10 * 4);
    // A Chinese name beside a character that is no part of one: the name's characters take the
    // short way, the hexagram (U+4DC0, lead byte E4 as theirs) the judged one.
    FakeCodePages pages(936);
    EXPECT_EQ(DecideTextEncoding("\xE5\x88\x98\xE6\x99\x93", 6, pages).encoding, TextEncoding::Utf8);
    EXPECT_EQ(DecideTextEncoding("\xE5\x88\x98\xE4\xB7\x80", 6, pages).encoding,
              DecideTextEncoding("\xE4\xB7\x80\xE5\x88\x98", 6, pages).encoding);
}

// The judgement a slice of a large file gets: plain where every character passes on its own.
TEST(TextEncoding, PlainlyPlausibleUtf8IsWhatNeedsNoNeighbours)
{
    const std::pair<const char *, bool> cases[] = {
        {"", true},
        {"12345\tE1\t", true},
        {"1\tE1\t\xE5\x88\x98\xE6\x99\x93\r\n", true},           // 刘晓
        {"\xE3\x80\x81\xEF\xBC\x8C", true},                          // 、，
        {"\xF0\xA0\x80\x80", true},                                   // U+20000
        {"Jos\xC3\xA9", false},                                        // é: judged in its word
        {"\xE9\x98\xBF\xC2\xB7\xE4\xB9\xB0", false},               // 阿·买: the middle dot
        {"\xE4\xB7\x80", false},                                       // a hexagram
        {"\xD5\xC5\xC8\xFD", false},                                   // GB2312, not UTF-8
        {"\xE5\x88", false},                                           // cut short
    };
    for (const auto &[bytes, plain] : cases) {
        const auto *p = reinterpret_cast<const uint8_t *>(bytes);
        EXPECT_EQ(IsPlainlyPlausibleUtf8(p, p + std::strlen(bytes)), plain) << testing::PrintToString(bytes);
    }
}

TEST(TextEncoding, DecodesAsDecided)
{
    FakeCodePages pages(936);
    bool ok = false;
    EXPECT_EQ(DecodeText("\xD6\xA3\xCE\xB0=1", ok), u"郑伟=1");
    EXPECT_TRUE(ok);
    EXPECT_EQ(DecodeText(utf8(u"读卡器=310"), ok), u"读卡器=310");
    EXPECT_EQ(DecodeText(std::string("\xFE\xFF\x4E\x59\0=", 6), ok), u"乙=");
    EXPECT_EQ(DecodeText("", ok), u"");
    EXPECT_TRUE(ok);
    // Models.ini is read this way too.
    EXPECT_EQ(DecodeText(utf8(u"José=830"), ok), u"José=830");
    EXPECT_EQ(DecodeText("\xC2\xB7=690", ok), u"路=690");

    FakeCodePages missing(936, {936});
    EXPECT_EQ(DecodeText("\xD5\xC5", ok), u"");
    EXPECT_FALSE(ok);
}

} // namespace
