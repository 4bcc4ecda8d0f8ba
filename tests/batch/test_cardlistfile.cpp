// Reading card-list files: encodings, line ends, the header line, field splitting and failures.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListFile.h"
#include "batch/CardListModel.h"
#include "batch/CardListPreload.h"
#include "cards/CodePage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Entry = std::array<QString, 3>;
using Entries = std::vector<Entry>;

// Reads each row through the column accessors and keeps the list's order, so comparing two results
// checks the sort order as well as the contents.
Entries entriesOf(const CardList &list)
{
    Entries out;
    for (int row = 0; row < list.size(); ++row)
        out.push_back({list.cardNo(row), list.employeeNo(row), list.name(row)});
    return out;
}

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}
// The three bytes are the UTF-8 byte order mark, written out by hand so that a case controls
// whether the reader sees one.
QByteArray utf8Bom(const QString &s)
{
    return QByteArray("\xEF\xBB\xBF") + s.toUtf8();
}
// Splits each UTF-16 unit into its two bytes by hand, so the result doesn't depend on the byte
// order of the machine. 张 (U+5F20) becomes 5F 20 in big-endian and 20 5F in little-endian. A
// character beyond U+FFFF is two QChars and so goes through the loop twice, high surrogate first.
QByteArray utf16(const QString &s, bool bigEndian)
{
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : s) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

// The name becomes the last part of the test's name, so it must be unique among the cases and hold
// only letters, digits and underscores. The expected entries stand in file order.
struct ReaderCase {
    const char *name;
    QByteArray bytes;
    Entries expected;
};

// GoogleTest prints a parameter with this operator. Without it a failure would show the raw bytes
// of the struct.
std::ostream &operator<<(std::ostream &os, const ReaderCase &c)
{
    return os << c.name;
}

// "张三" and the header "[卡号]\t工号\t姓名" in the Chinese 8-bit code page.
const QByteArray GbkName("\xD5\xC5\xC8\xFD");
const QByteArray GbkHeader("[\xBF\xA8\xBA\xC5]\t\xB9\xA4\xBA\xC5\t\xD0\xD5\xC3\xFB");

// Holds a header to be dropped, a card number whose leading zeros must survive because it is kept
// as text, and a name with a space on each side to be trimmed.
const QString Sample = QStringLiteral("[卡号]\t工号\t姓名\r\n00123\tE07\t 张三 \r\n");
const Entries SampleEntries = {{"00123", "E07", QStringLiteral("张三")}};

// The cases fix the line between an empty line and an empty entry: "\n" gives nothing, while
// "\t\n" and "   \n" each give an entry with three empty fields. A header is dropped only when it
// is the first line, and its first characters are enough: "[卡号]xyz" goes, but "\n[卡号]\n" yields an
// entry.
std::vector<ReaderCase> readerCases()
{
    const QString z = QStringLiteral("张三");
    // Some literals are split in two because a hex escape takes in all the hex digits after it:
    // "\x0BE1" would be one escape, not a control character and "E1". A NUL is appended as its own
    // QByteArray, since one built from a plain literal ends at the first NUL. In the ill-formed
    // case FF, C0 and the cut-off E2 80 give one U+FFFD each, three in total.
    return {
        {"Utf8Bom", utf8Bom(Sample), SampleEntries},
        {"Utf16LeBom", utf16(Sample, false), SampleEntries},
        {"Utf16BeBom", utf16(Sample, true), SampleEntries},
        {"Utf8WithoutBom", utf8(Sample), SampleEntries},
        {"Gb2312WithoutBom", GbkHeader + "\r\n00123\tE07\t" + GbkName + "\r\n", {{"00123", "E07", z}}},
        // GB2312 names that are also well-formed UTF-8 (as Hebrew, Greek, Cyrillic and Latin
        // signs): 郑伟, 谢英, 肖平, 袁霞. Short files too: a name alone.
        {"Gb2312NamesThatAreAlsoUtf8",
         QByteArray("1\t\t\xD6\xA3\xCE\xB0\r\n2\t\t\xD0\xBB\xD3\xA2\r\n3\t\t\xD0\xA4\xC6\xBD\r\n4\t\t"
                    "\xD4\xAC\xCF\xBC\r\n"),
         {{"1", "", QStringLiteral("郑伟")},
          {"2", "", QStringLiteral("谢英")},
          {"3", "", QStringLiteral("肖平")},
          {"4", "", QStringLiteral("袁霞")}}},
        {"Gb2312NameAloneIsAlsoUtf8", QByteArray("\xD6\xA3\xCE\xB0"), {{QStringLiteral("郑伟"), "", ""}}},
        {"Gb2312NameInOneLine", QByteArray("7\tE7\t\xD0\xA4\xC6\xBD"), {{"7", "E7", QStringLiteral("肖平")}}},
        {"Utf8NamesWithPunctuation",
         utf8(QStringLiteral("1\t\t阿依古丽·买买提\n2\t\t王（小）\n3\t\t“李”—四\n")),
         {{"1", "", QStringLiteral("阿依古丽·买买提")},
          {"2", "", QStringLiteral("王（小）")},
          {"3", "", QStringLiteral("“李”—四")}}},
        {"HeaderOnSecondLineIsAnEntry",
         utf8("1\ta\tb\n[卡号]\t工号\t姓名\n"),
         {{"1", "a", "b"}, {QStringLiteral("[卡号]"), QStringLiteral("工号"), QStringLiteral("姓名")}}},
        {"HeaderOnlyNeedsItsStart", utf8("[卡号]xyz\n2\n"), {{"2", "", ""}}},
        {"HeaderAfterAnEmptyLineIsAnEntry", utf8("\n[卡号]\n"), {{QStringLiteral("[卡号]"), "", ""}}},
        {"LoneTab", utf8("\t\n"), {{"", "", ""}}},
        {"TwoTabs", utf8("123\t\t张三"), {{"123", "", z}}},
        {"CardNumberOnly", utf8("123\r\n"), {{"123", "", ""}}},
        {"SevenFields", utf8("1\t2\t3\t4\t5\t6\t7\n"), {{"1", "2", "3"}}},
        {"LineOfSpaces", utf8("   \n"), {{"", "", ""}}},
        {"EmptyLinesGiveNoEntry", utf8("\n\r\n1\n\n\n"), {{"1", "", ""}}},
        {"TrimsControlCharacters",
         utf8("\x01 12\x1F\t\x0B"
              "E1 \t 张 三\x7F"),
         {{"12", "E1", QStringLiteral("张 三\x7F")}}},
        {"CrOnlyLineEnds", utf8("1\r2\r3"), {{"1", "", ""}, {"2", "", ""}, {"3", "", ""}}},
        {"LineSeparatorUtf8", utf8("1\u20282\u2028"), {{"1", "", ""}, {"2", "", ""}}},
        {"LineSeparatorUtf16", utf16("1\u20282", false), {{"1", "", ""}, {"2", "", ""}}},
        {"LfCrIsTwoLineEnds", utf8("1\n\r2"), {{"1", "", ""}, {"2", "", ""}}},
        {"NulEndsTheText", QByteArray("1\n2\t", 4) + QByteArray(1, '\0') + "x\n3\n", {{"1", "", ""}, {"2", "", ""}}},
        {"NulEndsUtf16Text", utf16(QString("1\n2") + QChar(0) + "\n3", false), {{"1", "", ""}, {"2", "", ""}}},
        {"BytesAfterNulDoNotDecideTheEncoding", utf8("张三") + QByteArray(1, '\0') + "\xFF", {{z, "", ""}}},
        {"OddUtf16LengthDropsTheHalfCharacter", utf16("1\n2", false) + "\x33", {{"1", "", ""}, {"2", "", ""}}},
        {"InvalidUtf8AfterBomBecomesReplacement",
         QByteArray("\xEF\xBB\xBF"
                    "A\xFF\xC0\xE2\x80\tB"),
         {{QString("A") + QChar(0xFFFD) + QChar(0xFFFD) + QChar(0xFFFD), "B", ""}}},
        {"SupplementaryCharacter",
         utf8(QString::fromUcs4(U"1\t\U0001F600\tx")),
         {{"1", QString::fromUcs4(U"\U0001F600"), "x"}}},
        {"Latin1Text", utf8(QStringLiteral("Émile\tü")), {{QStringLiteral("Émile"), QStringLiteral("ü"), ""}}},
        {"OnlyBom", QByteArray("\xFF\xFE"), {}},
        {"Empty", QByteArray(), {}},
    };
}

class CardListReader : public ::testing::TestWithParam<ReaderCase> {
  protected:
    // The Chinese code page, whatever locale the tests run under.
    void SetUp() override { qputenv("TL310_CODEPAGE", "936"); }
    // The variable belongs to the whole process, so leaving it set would change the code page for
    // tests that run later.
    void TearDown() override { qunsetenv("TL310_CODEPAGE"); }
};

TEST_P(CardListReader, GivesTheEntriesOfTheFile)
{
    CardList list;
    // Parsing alone doesn't sort, so the entries are compared in the order of the file. Input
    // without any text, empty or only a mark, still counts as loaded.
    const CardListReadResult result = ParseCardListText(GetParam().bytes, list);
    EXPECT_EQ(result.status, CardListReadResult::Loaded);
    EXPECT_EQ(entriesOf(list), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardListReader, ::testing::ValuesIn(readerCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(CardListLines, EndAtEveryKindOfLineBreak)
{
    // Traced: CR LF ends "a", CR ends "b", LF ends "c" and a lone CR ends "d". The next CR LF then
    // ends an empty line, as does the second U+2028 after "e". The break after "f" closes that
    // line and opens no further one. Empty lines are kept here, though the loader makes no entries
    // from them.
    const QStringList expected = {"a", "b", "c", "d", "", "e", "", "f"};
    EXPECT_EQ(ReadCardListLines(utf8("a\r\nb\rc\nd\r\r\ne\u2028\u2028f\r\n")), expected);
    EXPECT_EQ(ReadCardListLines(utf16("a\r\nb\rc\nd\r\r\ne\u2028\u2028f\r\n", true)), expected);
    EXPECT_EQ(ReadCardListLines(utf8("\r\n")), QStringList{""});
    EXPECT_EQ(ReadCardListLines(utf8("x")), QStringList{"x"});
    // The first NUL ends the text, so nothing is left to form even an empty line.
    EXPECT_TRUE(ReadCardListLines(QByteArray(3, '\0')).isEmpty());
}

TEST(CardListLines, KeepTheHeaderLine)
{
    // The byte order mark is dropped but the header stays, whereas the loader skips it.
    EXPECT_EQ(ReadCardListLines(utf8Bom("[卡号]\tA\n1")), (QStringList{QStringLiteral("[卡号]\tA"), "1"}));
}

// The lines are those the loader takes entries from: a U+FEFF at the start of a later line is a
// character of that line, and ill-formed bytes are replaced as the loader replaces them.
TEST(CardListLines, AreTheLoadersLines)
{
    // The second EF BB BF stands after a line break, so it is text and not a mark. The literals
    // are split because the "2" and "3" that follow would otherwise be read as part of the hex
    // escapes.
    const QByteArray bytes = utf8Bom("1\n") + "\xEF\xBB\xBF"
                                              "2\tB\n\xC0"
                                              "3\n";
    const QStringList lines = ReadCardListLines(bytes);
    EXPECT_EQ(lines, (QStringList{"1", QStringLiteral("\uFEFF2\tB"), QStringLiteral("\uFFFD3")}));
    CardList list;
    ASSERT_FALSE(ParseCardListText(bytes, list).failed());
    ASSERT_EQ(list.size(), 3);
    // The line is U+FEFF, "2", a tab and "B", so its first two characters are the card number.
    // This also shows that trimming leaves U+FEFF alone.
    EXPECT_EQ(list.at(1).CardNo, lines[1].left(2));
    EXPECT_EQ(list.at(2).CardNo, lines[2]);
}

// The batch check names a row by the line of the file it came from, whatever the list's order:
// the header line and empty lines count, as they do in an editor.
TEST(CardListLines, EveryEntryKnowsItsLineOfTheFile)
{
    const QString text =
        QStringLiteral("[卡号]\t工号\t姓名\r\n30\tE3\t张三\r\n\r\n10\tE1\t李四\r20\tE2\t王五\n\n\n5\tE5\t赵六");
    qputenv("TL310_CODEPAGE", "936");
    const std::string gbk = systemCodePages().fromWide(text.toStdU16String(), 936, '?');
    const std::pair<const char *, QByteArray> files[] = {
        {"UTF-8", utf8(text)},
        {"UTF-16", utf16(text, false)},
        {"code page", QByteArray(gbk.data(), qsizetype(gbk.size()))},
    };
    for (const auto &[name, bytes] : files) {
        SCOPED_TRACE(name);
        CardList list;
        ASSERT_EQ(ParseCardListText(bytes, list).status, CardListReadResult::Loaded);
        list.sort(0);
        std::vector<std::pair<QString, int>> lines;
        for (int row = 0; row < list.size(); ++row)
            lines.emplace_back(list.cardNo(row), list.fileLine(row));
        EXPECT_EQ(lines, (std::vector<std::pair<QString, int>>{{"10", 4}, {"20", 5}, {"30", 2}, {"5", 8}}));
    }
    qunsetenv("TL310_CODEPAGE");
}

// A code page that the system does not have.
class MissingCodePages : public CodePageProvider {
  public:
    // Names 936 as the system's page while isValidCodePage denies it, so text that isn't UTF-8 has
    // no way to be converted.
    unsigned systemCodePage() const override { return 936; }
    bool isValidCodePage(unsigned) const override { return false; }
    bool isLeadByte(unsigned, uint8_t) const override { return false; }
    std::u16string toWide(const std::string &, unsigned) const override { return {}; }
    std::string fromWide(const std::u16string &, unsigned, char) const override { return {}; }
};

TEST(CardListReaderFailure, UnconvertibleTextLeavesTheListEmptyWithAMessage)
{
    MissingCodePages missing;
    setCodePages(&missing);
    CardList list;
    // An entry from before, to prove that a failed read empties the list instead of leaving old
    // cards in it.
    list.append({"old", "", ""});
    // The name's bytes begin D5 C5. D5 opens a two-byte UTF-8 sequence but C5 can't continue it,
    // so the text isn't UTF-8 and the reader has to turn to the code page.
    const CardListReadResult result = ParseCardListText(utf8("1\n") + GbkName, list, "名单.txt");
    // Must come before the local provider goes out of scope, or later conversions would go through
    // a dangling pointer.
    setCodePages(nullptr);
    EXPECT_EQ(result.status, CardListReadResult::Undecodable);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.message.contains(QStringLiteral("名单.txt"))) << result.message.toStdString();
    EXPECT_EQ(list.size(), 0);
}

TEST(CardListReaderLargeFile, CodePageTextIsConvertedInSlicesWithoutLosingLines)
{
    // Over a megabyte of GBK lines, CR LF ended, so the conversion runs in several slices.
    qputenv("TL310_CODEPAGE", "936");
    QByteArray bytes;
    const int lines = 150000;
    // Line lengths vary from 11 bytes (number 0) to 18 (number 149999), so the places where slices
    // meet fall at different points within a line, including inside a two-byte character.
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray::number(i) + "\tE" + QByteArray::number(i % 1000) + "\t" + GbkName + "\r\n";
    // Guards the test itself: 2 << 20 is 2097152 bytes, and a smaller text might not be converted
    // in several slices.
    ASSERT_GT(bytes.size(), 2 << 20);
    CardList list;
    // EXPECT lets the test go on after a failure, so the variable below is still unset.
    EXPECT_EQ(ParseCardListText(bytes, list).status, CardListReadResult::Loaded);
    qunsetenv("TL310_CODEPAGE");
    ASSERT_EQ(list.size(), lines);
    int wrong = 0;
    // Each comparison adds 0 or 1, so a row counts once even if both fields are wrong, and a
    // broken reader gives one failure with a total instead of thousands.
    for (int i = 0; i < lines; ++i)
        wrong += list.cardNo(i) != QString::number(i) || list.name(i) != QStringLiteral("张三");
    EXPECT_EQ(wrong, 0);
}

// What a list holds, row by row: the three fields and the file line.
std::vector<std::pair<Entry, int>> rowsOf(const CardList &list)
{
    std::vector<std::pair<Entry, int>> rows;
    for (int row = 0; row < list.size(); ++row)
        rows.push_back({{list.cardNo(row), list.employeeNo(row), list.name(row)}, list.fileLine(row)});
    return rows;
}

// A file loaded a slice at a time gives what reading it whole gives, whatever the slices' size:
// the entries, their lines and their sort order, or the same failure. Files of plain UTF-8 are
// taken in slices (lines split at every place, every kind of line end, a header, a line that
// only the first would be a header for, a field longer than the compact form, a UTF-8 mark, a
// NUL); the others are read whole after the slices found them out (a UTF-16 mark, GB2312, an
// accented Latin name, which is judged by its neighbours, bytes that stop being UTF-8 late).
TEST(CardListReaderSlices, GivesWhatReadingTheWholeFileGives)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qputenv("TL310_CODEPAGE", "936");
    CardCollator::setLocaleName("zh_CN");
    CardListSortColumn = 0;
    const QString lines = QStringLiteral("[卡号]\t工号\t姓名\r\n30\tE3\t张三\r\n\r\n10\tE1\t李四\r20\tE2\t王五\n"
                                         "[卡号]9\tE9\t孙九\n\n7\tE7\t刘\u2028 5 \t E5 \t 赵六 \r\n") +
                          QString(0x8000, QLatin1Char('8')) + QStringLiteral("\tE8\t长\n6\tE6\t钱七");
    const std::pair<const char *, QByteArray> files[] = {
        {"UTF-8", utf8(lines)},
        {"UTF-8, ending in CR", utf8(lines + QStringLiteral("\r"))},
        {"UTF-8 mark", utf8Bom(lines)},
        {"UTF-8 with a NUL", utf8(lines).insert(40, '\0')},
        {"UTF-16 mark", utf16(lines, false)},
        {"GB2312", QByteArray("1\tE1\t") + GbkName + "\r\n2\tE2\t" + GbkName + "\r\n"},
        {"accented Latin", utf8(lines + QStringLiteral("\n4\tE4\tJosé"))},
        {"UTF-8, then not", utf8(lines) + "\n3\tE3\t" + GbkName + "\n"},
        {"CR only", utf8(QStringLiteral("1\tE1\t张三\r2\tE2\t李四\r"))},
    };
    const size_t savedFrom = CardListSliceFrom, savedSlice = CardListSlice;
    int compared = 0;
    for (const auto &[name, bytes] : files) {
        CardList whole;
        const CardListReadResult expected = ParseCardListText(bytes, whole);
        whole.sort(0);
        const QString path = dir.filePath(QStringLiteral("List.txt"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        for (const size_t slice : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(16), size_t(4096)}) {
            CardListSliceFrom = 1;
            CardListSlice = slice;
            CardList list;
            const CardListReadResult got = LoadCardListFile(path, list);
            CardListSliceFrom = savedFrom;
            CardListSlice = savedSlice;
            EXPECT_EQ(got.status, expected.status) << name << ", slices of " << slice;
            EXPECT_EQ(rowsOf(list), rowsOf(whole)) << name << ", slices of " << slice;
            ++compared;
        }
    }
    CardCollator::setLocaleName({});
    qunsetenv("TL310_CODEPAGE");
    EXPECT_EQ(compared, 9 * 6);
}

struct SplitCase {
    const char *name;
    QString text;
    // The last index that may be filled, not a count: 2 means three fields.
    int highestIndex;
    bool taken;
    QStringList fields; // all highestIndex + 1 of them
};

std::ostream &operator<<(std::ostream &os, const SplitCase &c)
{
    return os << c.name;
}

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, SplitsAtTheSeparator)
{
    const SplitCase &c = GetParam();
    // Fills the fields beforehand, so one that SplitFields leaves untouched shows up as "junk"
    // where the case expects an empty string. It must outlive the views, which own no text.
    const QString junk = "junk";
    std::vector<QStringView> fields(size_t(c.highestIndex) + 1, QStringView(junk));
    EXPECT_EQ(SplitFields(c.text, fields.data(), c.highestIndex, u'\t'), c.taken);
    QStringList got;
    for (QStringView f : fields)
        got << f.toString();
    EXPECT_EQ(got, c.fields);
}

// With highest index 5, "1" to "6" are taken and the rest of the line is ignored rather than
// joined to the last field. Spaces stay, so the trimming seen in the loaded entries is not done by
// the split. Only the empty text returns false; a lone separator already counts as a field.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFieldsTest,
    ::testing::Values(SplitCase{"Empty", "", 2, false, {"", "", ""}},
                      SplitCase{"OneField", "abc", 2, true, {"abc", "", ""}},
                      SplitCase{"TrailingSeparatorGivesNoEmptyField", "a\t", 2, true, {"a", "", ""}},
                      SplitCase{"LoneSeparator", "\t", 2, true, {"", "", ""}},
                      SplitCase{"AdjacentSeparators", "a\t\tb", 3, true, {"a", "", "b", ""}},
                      SplitCase{"LeadingSeparator", "\ta", 2, true, {"", "a", ""}},
                      SplitCase{
                          "StopsAfterHighestIndex", "1\t2\t3\t4\t5\t6\t7\t8", 5, true, {"1", "2", "3", "4", "5", "6"}},
                      SplitCase{"HighestIndexZero", "a\tb", 0, true, {"a"}},
                      SplitCase{"KeepsSpaces", " a \t b ", 1, true, {" a ", " b "}}),
    [](const auto &info) { return std::string(info.param.name); });

class CardListFileTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The locale and the sort column are shared by the whole process. Both are set before each
        // test, because the expected orders depend on them and another test may have changed them.
        CardCollator::setLocaleName("zh_CN");
        CardListSortColumn = 0;
    }
    void TearDown() override { CardCollator::setLocaleName({}); }

    // Replaces a file of the same name, which lets a test change a list it has already loaded. The
    // QFile closes on return, so the bytes are on hand before the caller reads the path. EXPECT is
    // used because ASSERT can't stand in a function that returns a value.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

TEST_F(CardListFileTest, LoadReplacesTheListAndSortsItBySortColumn)
{
    CardList list;
    list.append({"old", "", ""});
    const QString path = write("List.txt", utf8("[卡号]\t工号\t姓名\n9\tb\t张三\n100\ta\t李四\n10\tc\t王五\n"));

    CardListReadResult result = LoadCardListFile(path, list);
    EXPECT_EQ(result.status, CardListReadResult::Loaded);
    EXPECT_TRUE(result.message.isEmpty());
    // Card numbers are ordered as text, not by value: "10" comes before "100", and both before
    // "9".
    EXPECT_EQ(entriesOf(list), (Entries{{"10", "c", QStringLiteral("王五")},
                                        {"100", "a", QStringLiteral("李四")},
                                        {"9", "b", QStringLiteral("张三")}}));

    CardListSortColumn = 2;
    EXPECT_EQ(LoadCardListFile(path, list).status, CardListReadResult::Loaded);
    EXPECT_EQ(list.cardNo(0), "100"); // 李 (li) before 王 (wang) before 张 (zhang)
    EXPECT_EQ(list.cardNo(2), "9");
}

TEST_F(CardListFileTest, MissingFileOrDirectoryGivesAnEmptyListWithoutError)
{
    // Three ways to have no file: a name that doesn't exist, a directory and an empty name. None
    // is a failure, but the old entry must still go.
    for (const QString &name : {dir.filePath("none.txt"), dir.path(), QString()}) {
        CardList list;
        list.append({"old", "", ""});
        const CardListReadResult result = LoadCardListFile(name, list);
        EXPECT_EQ(result.status, CardListReadResult::Missing) << name.toStdString();
        EXPECT_FALSE(result.failed());
        EXPECT_TRUE(result.message.isEmpty());
        EXPECT_EQ(list.size(), 0);
    }
}

// What is read ahead on the worker thread is what reading the file gives: the same status,
// message and entries in the same order, for a list, a missing file and an unreadable one.
TEST_F(CardListFileTest, PreloadGivesWhatLoadingGives)
{
    // The rows are out of order and "A7" mixes a letter with digits, so a preload that skipped the
    // sort or used another order would differ from the direct load.
    const QString list =
        write("List.txt", utf8("[卡号]\t工号\t姓名\n9\tb\t张三\n100\ta\t李四\nA7\td\t赵六\n10\tc\t王五\n"));
    QStringList names{list, dir.filePath("none.txt")};
#ifdef __linux__
    names << QStringLiteral("/proc/self/mem"); // opens, but cannot be read
#endif
    for (const QString &name : names) {
        CardList loaded;
        const CardListReadResult expected = LoadCardListFile(name, loaded);

        CardListPreload preload;
        preload.start(name);
        ASSERT_TRUE(preload.holds(name)) << name.toStdString();
        CardList taken;
        // Must be gone after take, which replaces the list's contents rather than adding to them.
        taken.append({"old", "", ""});
        const CardListReadResult result = preload.take(taken);
        EXPECT_EQ(result.status, expected.status) << name.toStdString();
        EXPECT_EQ(result.message, expected.message);
        EXPECT_EQ(entriesOf(taken), entriesOf(loaded)) << name.toStdString();
        // Taking uses the preload up, so the same result can't be handed out twice.
        EXPECT_FALSE(preload.holds(name));
    }
}

// The model takes a read-ahead list only for the file it was asked to load, and only once; any
// other load reads the file as it is then.
TEST_F(CardListFileTest, ModelTakesThePreloadOnlyForItsOwnFile)
{
    const QString first = write("List.txt", utf8("1\ta\tA\n2\tb\tB\n"));
    const QString second = write("Other.txt", utf8("3\tc\tC\n"));
    CardList list;
    // The model works on this very list, so the checks below can read the entries from it
    // directly.
    CardListModel model(list);
    CardListPreload preload;
    preload.start(first);

    EXPECT_EQ(model.loadFile(second, &preload).status, CardListReadResult::Loaded);
    EXPECT_EQ(entriesOf(list), (Entries{{"3", "c", "C"}}));
    // Loading another file leaves the preload in place for the one it was started for.
    EXPECT_TRUE(preload.holds(first));

    EXPECT_EQ(model.loadFile(first, &preload).status, CardListReadResult::Loaded);
    EXPECT_EQ(entriesOf(list), (Entries{{"1", "a", "A"}, {"2", "b", "B"}}));
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_FALSE(preload.holds(first));

    // Changed since it was read ahead: the next load reads it again.
    write("List.txt", utf8("5\te\tE\n"));
    // The preload is passed again, but the load before used it up, so the new entry can only come
    // from the file.
    EXPECT_EQ(model.loadFile(first, &preload).status, CardListReadResult::Loaded);
    EXPECT_EQ(entriesOf(list), (Entries{{"5", "e", "E"}}));
}

#ifdef __linux__
// Separates a file that opens but can't be read, which is a failure with a message, from a missing
// one, which is not. The list is emptied in both cases.
TEST_F(CardListFileTest, UnreadableFileIsReportedByName)
{
    // Opening the process's own memory works, reading it from offset 0 does not, even as root.
    CardList list;
    list.append({"old", "", ""});
    const CardListReadResult result = LoadCardListFile("/proc/self/mem", list);
    EXPECT_EQ(result.status, CardListReadResult::Unreadable);
    EXPECT_TRUE(result.failed());
    EXPECT_TRUE(result.message.contains("/proc/self/mem")) << result.message.toStdString();
    EXPECT_TRUE(result.message.contains(QStringLiteral("卡号列表"))) << result.message.toStdString();
    EXPECT_EQ(list.size(), 0);
}
#endif

} // namespace
