// The shortcuts that keep a list of a million entries fast must give exactly what the plain way
// gives: the reader that skips eight bytes at a time where no line can end, and the sort keys of
// card numbers made of digits only, built without asking the collator.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListFile.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

using Entry = std::array<QString, 3>;

// Field characters that cannot end a line but look like it to a quick scan: U+2026 and U+2014
// begin with the byte 0xE2 as U+2028 does, and U+2029 shares two of its three bytes.
const QString kFieldChars = QStringLiteral("0123456789aZ …—\u2029张é-");

QString randomField(std::mt19937 &rng)
{
    std::uniform_int_distribution<int> length(0, 11), pick(0, int(kFieldChars.size()) - 1);
    QString s;
    for (int n = length(rng); n > 0; --n)
        s += kFieldChars[pick(rng)];
    return s.trimmed();
}

// Lines of every length, ended by every kind of line break at every offset into the text, with
// empty lines between some of them; the file's entries must be exactly the non-empty lines.
TEST(CardListReaderScan, FindsEveryLineEndAtEveryOffset)
{
    const char *const breaks[] = {"\n", "\r", "\r\n", "\xE2\x80\xA8"};
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int> pickBreak(0, 3), emptyLines(0, 3);
        QByteArray text;
        std::vector<Entry> expected;
        for (int line = 0; line < 60; ++line) {
            const Entry e{randomField(rng), randomField(rng), randomField(rng)};
            const bool alone = rng() % 5 == 0; // a card number and nothing else
            const QByteArray bytes =
                alone ? e[0].toUtf8() : e[0].toUtf8() + '\t' + e[1].toUtf8() + '\t' + e[2].toUtf8();
            text += bytes;
            if (!bytes.isEmpty())
                expected.push_back(alone ? Entry{e[0], {}, {}} : e);
            // Now and then an empty line, which gives no entry.
            for (int k = emptyLines(rng) == 0 ? 1 : 0; k >= 0; --k)
                text += breaks[pickBreak(rng)];
        }
        CardList list;
        ASSERT_FALSE(ParseCardListText(text, list).failed());
        ASSERT_EQ(list.size(), int(expected.size())) << "seed " << seed;
        for (int row = 0; row < list.size(); ++row) {
            const TCardList got = list.at(row);
            ASSERT_EQ((Entry{got.CardNo, got.EmployeeNo, got.Name}), expected[size_t(row)])
                << "seed " << seed << " row " << row;
        }
    }
}

// A NUL ends the text wherever it falls within an eight-byte stretch, with and without a mark.
TEST(CardListReaderScan, StopsAtANulAtEveryOffset)
{
    for (const QByteArray &mark : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        for (int at = 0; at < 24; ++at) {
            QByteArray text = mark + "12345678\tE00001\tAB\n" + "87654321\tE00002\tCD\n";
            const int nul = int(mark.size()) + at;
            text[nul] = '\0';
            CardList list;
            ASSERT_FALSE(ParseCardListText(text, list).failed()) << at;
            // Everything before the NUL is read, as the plain walk reads it.
            const QString before = QString::fromUtf8(text.mid(mark.size(), at));
            const QStringList lines = before.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            ASSERT_EQ(list.size(), int(lines.size())) << at;
            for (int row = 0; row < list.size(); ++row)
                EXPECT_EQ(list.at(row).CardNo, lines[row].section(QLatin1Char('\t'), 0, 0)) << at;
        }
    }
}

// The range of Chinese characters the shortcut for names covers.
constexpr char16_t kHanFirst = u'\u3400', kHanLast = u'\u9FFF';

bool allHan(const UChar *s, int32_t n)
{
    return std::all_of(s, s + n, [](UChar c) { return c >= kHanFirst && c <= kHanLast; });
}

// The collator of the locale each test is given, back to the user's after it.
class DigitKeys : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override { CardCollator::setLocaleName(QString::fromLatin1(GetParam())); }
    void TearDown() override
    {
        CardCollator::setLocaleName({});
        CardListSortColumn = 0;
    }
};

QString randomDigits(std::mt19937 &rng)
{
    // Mostly card-number lengths, some longer than the shortcut covers, some empty.
    std::uniform_int_distribution<int> length(0, 30), digit(0, 9), kind(0, 9);
    const int n = kind(rng) < 7 ? 1 + int(rng() % 7) : length(rng);
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'0' + (kind(rng) == 0 ? 0 : digit(rng)));
    return s;
}

std::string keyOf(const CardCollator &c, const QString &text)
{
    std::string key(8, '\0');
    const auto *u = reinterpret_cast<const char16_t *>(text.utf16());
    size_t n = c.sortKey(u, size_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), key.size());
    if (n > key.size()) {
        key.resize(n);
        n = c.sortKey(u, size_t(text.size()), reinterpret_cast<uint8_t *>(key.data()), key.size());
    }
    key.resize(n);
    return key;
}

// The keys of digit texts order them as the collator's own comparison does, also against texts
// that are not digits only, and are the same bytes whether the shortcut builds them or the
// collator does.
TEST_P(DigitKeys, OrderAsTheCollatorCompares)
{
    const CardCollator &c = CardCollator::current();
    std::mt19937 rng(310);
    std::vector<QString> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(randomDigits(rng));
    for (const char *other : {"A1", "a", "1a", "12-3", "１２", "", " 1", "9\u0301", "Z9", "张"})
        texts.push_back(QString::fromUtf8(other));
    std::vector<std::string> collatorKeys;
    for (const QString &t : texts)
        collatorKeys.push_back(keyOf(c, t));
    c.prepareDigitShortcut();
    std::vector<std::string> keys;
    for (const QString &t : texts)
        keys.push_back(keyOf(c, t));
    ASSERT_EQ(keys, collatorKeys);
    for (int i = 0; i < 20000; ++i) {
        const size_t a = rng() % texts.size();
        const size_t b = i < 200 ? texts.size() - 1 - size_t(i) % 10 : rng() % texts.size();
        const int byKeys = std::strcmp(keys[a].c_str(), keys[b].c_str());
        const int byCollator = c.compare(texts[a], texts[b]);
        ASSERT_EQ((byKeys > 0) - (byKeys < 0), byCollator)
            << texts[a].toStdString() << " vs " << texts[b].toStdString();
    }
}

// The digit shortcut rests on the root order having no expansion of a digit and no contraction
// made of digits only, the shortcut for names on it having no contraction made of Chinese
// characters only; a tailoring that brings one is caught by the tailored set.
TEST(DigitKeysBase, RootOrderHasNoDigitOrHanContractionsOrDigitExpansions)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *root = ucol_open("", &status);
    ASSERT_TRUE(U_SUCCESS(status));
    USet *contractions = uset_openEmpty();
    USet *expansions = uset_openEmpty();
    ucol_getContractionsAndExpansions(root, contractions, expansions, true, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_GT(uset_getItemCount(contractions), 0); // the enumeration works at all
    for (UChar32 d = u'0'; d <= u'9'; ++d)
        EXPECT_FALSE(uset_contains(expansions, d)) << char(d);
    for (int32_t i = 0; i < uset_getItemCount(contractions); ++i) {
        UChar32 start = 0, end = 0;
        UChar text[64];
        UErrorCode st = U_ZERO_ERROR;
        const int32_t len = uset_getItem(contractions, i, &start, &end, text, 64, &st);
        ASSERT_TRUE(U_SUCCESS(st));
        if (len > 0) {
            EXPECT_FALSE(std::all_of(text, text + len, [](UChar c) { return c >= u'0' && c <= u'9'; }));
            EXPECT_FALSE(allHan(text, len));
        }
    }
    uset_close(contractions);
    uset_close(expansions);
    ucol_close(root);
}

// The orders a card list is sorted in here take the shortcut.
TEST_P(DigitKeys, ShortcutIsTaken)
{
    const CardCollator &c = CardCollator::current();
    EXPECT_FALSE(c.hasDigitShortcut()); // not before a long list asks for it
    c.prepareDigitShortcut();
    EXPECT_TRUE(c.hasDigitShortcut());
}

// An order that places the digits itself (the POSIX one puts ASCII in code-point order) is left
// to the collator, and its keys still order card numbers as it compares them.
TEST(DigitKeysTailored, OrderThatTailorsDigitsKeepsTheCollatorsKeys)
{
    CardCollator::setLocaleName(QStringLiteral("en_US_POSIX"));
    const CardCollator &c = CardCollator::current();
    c.prepareDigitShortcut();
    EXPECT_FALSE(c.hasDigitShortcut());
    std::mt19937 rng(7);
    std::vector<QString> texts;
    for (int i = 0; i < 500; ++i)
        texts.push_back(randomDigits(rng));
    for (int i = 0; i < 5000; ++i) {
        const QString &a = texts[rng() % texts.size()], &b = texts[rng() % texts.size()];
        const int byKeys = std::strcmp(keyOf(c, a).c_str(), keyOf(c, b).c_str());
        ASSERT_EQ((byKeys > 0) - (byKeys < 0), c.compare(a, b)) << a.toStdString() << " vs " << b.toStdString();
    }
    CardCollator::setLocaleName({});
}

// Sorting a list of card numbers by its first column gives CompareCardList's order.
TEST_P(DigitKeys, SortCardNumbersAsCompareCardList)
{
    std::mt19937 rng(1048575);
    std::vector<TCardList> entries;
    CardList list;
    for (int i = 0; i < 4000; ++i) {
        TCardList e{randomDigits(rng), QStringLiteral("E%1").arg(i), QString()};
        if (i % 97 == 0)
            e.CardNo = QStringLiteral("A") + e.CardNo;
        entries.push_back(e);
        list.append(e);
    }
    CardListSortColumn = 0;
    CardCollator::current().prepareDigitShortcut();
    list.sort(0);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TCardList &a, const TCardList &b) { return CompareCardList(&a, &b) < 0; });
    ASSERT_EQ(list.size(), int(entries.size()));
    for (int row = 0; row < list.size(); ++row)
        ASSERT_EQ(list.at(row).EmployeeNo, entries[size_t(row)].EmployeeNo) << "row " << row;
}

INSTANTIATE_TEST_SUITE_P(Locales, DigitKeys, ::testing::Values("zh_CN", "zh_TW", "en_US", "root", "ja_JP", "ar_EG"),
                         [](const auto &info) { return std::string(info.param); });

// The same collator per locale, for the keys of names.
class HanKeys : public DigitKeys {};

// The strings of two or more Chinese characters that the locale's order tailors: the
// contractions the shortcut has to leave to the collator.
std::vector<QString> tailoredHanStrings(const char *locale)
{
    std::vector<QString> out;
    UErrorCode status = U_ZERO_ERROR;
    UCollator *u = ucol_open(locale, &status);
    USet *tailored = U_SUCCESS(status) ? ucol_getTailoredSet(u, &status) : nullptr;
    for (int32_t i = 0; tailored && i < uset_getItemCount(tailored); ++i) {
        UChar32 start = 0, end = 0;
        UChar text[64];
        UErrorCode st = U_ZERO_ERROR;
        const int32_t len = uset_getItem(tailored, i, &start, &end, text, 64, &st);
        if (U_SUCCESS(st) && len > 1 && allHan(text, len))
            out.push_back(QString(reinterpret_cast<const QChar *>(text), len));
    }
    if (tailored)
        uset_close(tailored);
    if (u)
        ucol_close(u);
    return out;
}

// Every character of the range alone, twice, and beside its neighbour and a random one; every
// pair of a sample that holds the tailored contractions' characters; the contractions in and out
// of context; and random names of up to 30 characters, some with characters the shortcut does
// not cover (Latin with and without accents, a combining accent, an iteration mark, a
// compatibility ideograph, one beyond the Basic Multilingual Plane, digits).
std::vector<QString> hanTexts(const char *locale)
{
    std::mt19937 rng(27648);
    std::vector<QString> texts;
    std::uniform_int_distribution<int> anyHan(kHanFirst, kHanLast);
    for (char16_t c = kHanFirst;; ++c) {
        const QChar q(c);
        texts.push_back(QString(q));
        texts.push_back(QString(q) + q);
        texts.push_back(QString(q) + QChar(char16_t(c + 1)));
        texts.push_back(QString(QChar(char16_t(anyHan(rng)))) + q);
        if (c == kHanLast)
            break;
    }
    const std::vector<QString> contractions = tailoredHanStrings(locale);
    QString sample;
    for (const QString &s : contractions)
        sample += s;
    while (sample.size() < 120)
        sample += QChar(char16_t(anyHan(rng)));
    for (QChar a : sample) {
        for (QChar b : sample)
            texts.push_back(QString(a) + b);
    }
    for (const QString &s : contractions) {
        texts.push_back(s);
        texts.push_back(QStringLiteral("刘") + s);
        texts.push_back(s + QStringLiteral("晓"));
        texts.push_back(s + s);
        texts.push_back(s.left(1) + QStringLiteral("刘") + s.mid(1));
    }
    const QString others = QStringLiteral("aZÄé\u0301\u3005\uF900\U00020000 1");
    std::uniform_int_distribution<int> length(1, 30), pickSample(0, int(sample.size()) - 1),
        pickOther(0, int(others.size()) - 1);
    for (int i = 0; i < 20000; ++i) {
        const int n = i % 4 == 0 ? length(rng) : 2 + i % 3;
        QString t;
        while (t.size() < n)
            t += (rng() % 40 == 0) ? others.mid(pickOther(rng), 1) : QString(sample[pickSample(rng)]);
        texts.push_back(t);
    }
    return texts;
}

// The keys the shortcut builds are the collator's own, byte for byte, for every text tried: the
// characters it takes, those it must leave (contractions, expansions, characters out of its
// range) and texts longer than it covers.
TEST_P(HanKeys, SameKeysAsTheCollator)
{
    const CardCollator &c = CardCollator::current();
    const std::vector<QString> texts = hanTexts(GetParam());
    std::vector<std::string> collatorKeys;
    collatorKeys.reserve(texts.size());
    for (const QString &t : texts)
        collatorKeys.push_back(keyOf(c, t));
    c.prepareHanShortcut();
    int mismatches = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (keyOf(c, texts[i]) != collatorKeys[i] && ++mismatches <= 5)
            ADD_FAILURE() << "key of " << texts[i].toStdString();
    }
    EXPECT_EQ(mismatches, 0);
}

// Sorting a list by name with the shortcuts learnt gives CompareCardList's order: names
// of two to four characters from a small set, so that many are the same name again, in another
// case where they hold Latin letters, or differ only past the keys' first bytes.
TEST_P(HanKeys, SortNamesAsCompareCardList)
{
    std::mt19937 rng(4096);
    QString chars = QStringLiteral("刘晓何英张李王伟芳一乙丁");
    for (const QString &s : tailoredHanStrings(GetParam()))
        chars += s;
    const QString rare = QStringLiteral("aAé\u0301\u3005\U00020000");
    // Names that differ only by an accent at the end, which most keys hold just past their first
    // eight bytes (or at the eighth, or within them, with primaries of another length).
    std::vector<QString> nearNames;
    for (const QString &base : {QStringLiteral("刘晓"), QStringLiteral("刘晓英"), QStringLiteral("何英晓丁")}) {
        for (const char16_t *accent : {u"\u0323", u"\u0300", u"\u0301", u""})
            nearNames.push_back(base + QString::fromUtf16(accent));
    }
    std::vector<TCardList> entries;
    CardList list;
    for (int i = 0; i < 6000; ++i) {
        QString name;
        if (size_t(i) < nearNames.size()) {
            name = nearNames[size_t(i)];
        } else if (rng() % 3 == 0) {
            name = entries[rng() % entries.size()].Name;
            if (rng() % 2)
                name = name.toUpper();
        } else {
            for (int n = 2 + int(rng() % 3); n > 0; --n)
                name += rng() % 25 == 0 ? rare.mid(int(rng() % size_t(rare.size())), 1)
                                        : QString(chars[int(rng() % size_t(chars.size()))]);
        }
        const TCardList e{QString::number(i), QStringLiteral("E%1").arg(i), name};
        entries.push_back(e);
        list.append(e);
    }
    CardListSortColumn = 2;
    CardCollator::current().prepareHanShortcut();
    list.sort(2);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TCardList &a, const TCardList &b) { return CompareCardList(&a, &b) < 0; });
    ASSERT_EQ(list.size(), int(entries.size()));
    for (int row = 0; row < list.size(); ++row)
        ASSERT_EQ(list.at(row).CardNo, entries[size_t(row)].CardNo) << "row " << row;
}

// The orders names are sorted in here take the shortcut, once a long list asks for it.
TEST_P(HanKeys, ShortcutIsTaken)
{
    const CardCollator &c = CardCollator::current();
    EXPECT_FALSE(c.hasHanShortcut());
    c.prepareHanShortcut();
    EXPECT_TRUE(c.hasHanShortcut());
}

INSTANTIATE_TEST_SUITE_P(Locales, HanKeys, ::testing::Values("zh_CN", "zh_TW", "ja_JP", "root", "en_US"),
                         [](const auto &info) { return std::string(info.param); });

// The Korean order gives these characters keys of another form (longer primaries, weights of
// their own at the second level), so the shortcut steps aside and the keys stay the collator's.
TEST(HanKeysOtherForm, KoreanOrderKeepsTheCollatorsKeys)
{
    CardCollator::setLocaleName(QStringLiteral("ko_KR"));
    const CardCollator &c = CardCollator::current();
    const std::vector<QString> texts = {QStringLiteral("一"), QStringLiteral("一一"), QStringLiteral("刘晓英"),
                                        QStringLiteral("金")};
    std::vector<std::string> collatorKeys;
    for (const QString &t : texts)
        collatorKeys.push_back(keyOf(c, t));
    c.prepareHanShortcut();
    EXPECT_FALSE(c.hasHanShortcut());
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(keyOf(c, texts[i]), collatorKeys[i]) << texts[i].toStdString();
    CardCollator::setLocaleName({});
}

} // namespace
