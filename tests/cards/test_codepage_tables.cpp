// The four conversion tables compiled into the program, and the generator that made them.
#include "cards/CodePage.h"
#include "cards/GB2Big5.h"

#include <QString>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

size_t gbIndex(unsigned pair)
{
    return ((pair >> 8) - 0xA1) * 94 + ((pair & 0xFF) - 0xA1);
}

size_t big5Index(unsigned pair)
{
    const unsigned h = pair >> 8, l = pair & 0xFF;
    return (h - 0xA1) * 157 + (l <= 0x7E ? l - 0x40 : l - 0x62);
}

struct Layout {
    const char *name;
    size_t size;
    bool header;
    size_t entries;
};

class EmbeddedTable : public ::testing::TestWithParam<Layout> {};

TEST_P(EmbeddedTable, HasItsSizeAndHeader)
{
    const Layout &l = GetParam();
    const CodePageTable &t = codePageTable(l.name);
    ASSERT_NE(t.data(), nullptr);
    EXPECT_EQ(t.size(), l.size);
    EXPECT_EQ(t.count(), l.entries);
    if (l.header) {
        EXPECT_EQ(t.data()[0], 0xFF);
        EXPECT_EQ(t.data()[1], 0xFE);
    }
    // Read in place: asking again hands out the same bytes.
    EXPECT_EQ(codePageTable(l.name).data(), t.data());
}

INSTANTIATE_TEST_SUITE_P(Tables, EmbeddedTable,
                         ::testing::Values(Layout{"CHS", 41806, true, 20902}, Layout{"CHT", 41806, true, 20902},
                                           Layout{"GBORDER", 16356, false, 8178},
                                           Layout{"BIG5ORDER", 29516, false, 14758}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EmbeddedTables, AnUnknownNameHasNoEntries)
{
    EXPECT_EQ(codePageTable("CODEPAGE").count(), 0u);
    EXPECT_EQ(codePageTable("chs").count(), 0u);
}

struct Row {
    const char *table;
    unsigned from;
    unsigned to;
};

class SampleRow : public ::testing::TestWithParam<Row> {};

TEST_P(SampleRow, HoldsInTheEmbeddedTable)
{
    const Row &r = GetParam();
    const std::string name = r.table;
    size_t i = 0;
    if (name == "CHS" || name == "CHT")
        i = r.from - 0x4E00;
    else if (name == "GBORDER")
        i = gbIndex(r.from);
    else
        i = big5Index(r.from);
    const CodePageTable &t = codePageTable(name);
    ASSERT_LT(i, t.count());
    EXPECT_EQ(t.entry(i), r.to) << std::hex << name << " " << r.from;
}

INSTANTIATE_TEST_SUITE_P(Rows, SampleRow,
                         ::testing::Values(Row{"CHS", 0x6771, 0x4E1C}, Row{"CHS", 0x570B, 0x56FD},
                                           Row{"CHS", 0x767C, 0x53D1}, Row{"CHS", 0x9AEE, 0x53D1},
                                           Row{"CHS", 0x4E1C, 0x4E1C}, Row{"CHT", 0x4E1C, 0x6771},
                                           Row{"CHT", 0x56FD, 0x570B}, Row{"CHT", 0x53D1, 0x767C},
                                           Row{"CHT", 0x4E07, 0x842C}, Row{"CHT", 0x6771, 0x6771},
                                           Row{"GBORDER", 0xA1A1, 0xA140}, Row{"GBORDER", 0xB6AB, 0xAA46},
                                           Row{"GBORDER", 0xB9FA, 0xB0EA}, Row{"GBORDER", 0xD5C5, 0xB169},
                                           Row{"GBORDER", 0xF7A1, 0xC652}, Row{"GBORDER", 0xF7FE, 0x2020},
                                           Row{"BIG5ORDER", 0xA140, 0x2020}, Row{"BIG5ORDER", 0xA141, 0xA3AC},
                                           Row{"BIG5ORDER", 0xA440, 0xD2BB}, Row{"BIG5ORDER", 0xAA46, 0xB6AB},
                                           Row{"BIG5ORDER", 0xB0EA, 0xB9FA}, Row{"BIG5ORDER", 0xF9D5, 0x2020}));

// Every entry of the character tables is a character of the range; every pair entry is a pair of
// the target encoding or the two spaces. A table written with the wrong byte order fails here.
TEST(EmbeddedTables, EntriesStayInTheirTargetSets)
{
    for (const char *name : {"CHS", "CHT"}) {
        const CodePageTable &t = codePageTable(name);
        for (size_t i = 0; i < t.count(); ++i) {
            const unsigned e = t.entry(i);
            ASSERT_TRUE(e >= 0x4E00 && e <= 0x9FA5) << name << " entry " << i;
        }
    }
    const CodePageTable &gb = codePageTable("GBORDER");
    for (size_t i = 0; i < gb.count(); ++i) {
        const unsigned e = gb.entry(i), h = e >> 8, l = e & 0xFF;
        if (e != 0x2020) {
            ASSERT_TRUE(h >= 0xA1 && h <= 0xF9 && ((l >= 0x40 && l <= 0x7E) || (l >= 0xA1 && l <= 0xFE)))
                << "GBORDER entry " << i << " = " << std::hex << e;
        }
    }
    const CodePageTable &big5 = codePageTable("BIG5ORDER");
    for (size_t i = 0; i < big5.count(); ++i) {
        const unsigned e = big5.entry(i), h = e >> 8, l = e & 0xFF;
        if (e != 0x2020) {
            ASSERT_TRUE(h >= 0xA1 && h <= 0xF7 && l >= 0xA1 && l <= 0xFE)
                << "BIG5ORDER entry " << i << " = " << std::hex << e;
        }
    }
}

// What the generator prints: codes a character table changes, pairs a pair table leaves without
// counterpart. Any change to the tables moves one of them, so it has to be made here on purpose.
TEST(EmbeddedTables, CountsOfChangedEntriesArePinned)
{
    const std::map<std::string, size_t> expected = {
        {"CHS", 2912}, {"CHT", 2526}, {"GBORDER", 1390}, {"BIG5ORDER", 7618}};
    std::map<std::string, size_t> counted;
    for (const auto &row : expected) {
        const std::string &name = row.first;
        const CodePageTable &t = codePageTable(name);
        const bool characters = name == "CHS" || name == "CHT";
        size_t n = 0;
        for (size_t i = 0; i < t.count(); ++i)
            n += characters ? t.entry(i) != 0x4E00 + i : t.entry(i) == 0x2020;
        counted[name] = n;
    }
    EXPECT_EQ(counted, expected);
}

std::string utf8(const std::u16string &text)
{
    return QString::fromStdU16String(text).toStdString();
}

struct Hanzi {
    unsigned pair;
    char16_t ch;
};

// The hanzi of GB2312 (rows B0-F7) with their pairs, as the system's code page 936 decodes them.
const std::vector<Hanzi> &gb2312Hanzi()
{
    static const std::vector<Hanzi> all = [] {
        std::vector<Hanzi> v;
        for (unsigned h = 0xB0; h <= 0xF7; ++h) {
            for (unsigned l = 0xA1; l <= 0xFE; ++l) {
                const std::string pair{static_cast<char>(h), static_cast<char>(l)};
                const std::u16string s = systemCodePages().toWide(pair, 936);
                if (s.size() == 1 && s[0] >= 0x4E00 && s[0] <= 0x9FA5)
                    v.push_back({h << 8 | l, s[0]});
            }
        }
        return v;
    }();
    return all;
}

bool inBig5(char16_t ch)
{
    return systemCodePages().fromWide(std::u16string(1, ch), 950, '?').size() == 2;
}

TEST(CharacterTables, ToSimplifiedKeepsEveryGB2312Hanzi)
{
    ASSERT_EQ(gb2312Hanzi().size(), 6763u);
    std::u16string changed;
    for (const Hanzi &h : gb2312Hanzi()) {
        const std::u16string to = ToSimplified(std::u16string(1, h.ch));
        if (to[0] != h.ch)
            changed += std::u16string(1, h.ch) + u"→" + to + u" ";
    }
    EXPECT_TRUE(changed.empty()) << utf8(changed);
}

// A name read from a card on a traditional system and written back must reach the card unchanged.
TEST(CharacterTables, EveryGB2312HanziSurvivesToTraditionalAndBack)
{
    ASSERT_EQ(gb2312Hanzi().size(), 6763u);
    std::u16string changed;
    for (const Hanzi &h : gb2312Hanzi()) {
        const std::u16string there = ToTraditional(std::u16string(1, h.ch));
        const std::u16string back = ToSimplified(there);
        if (back[0] != h.ch)
            changed += std::u16string{h.ch, u'→', there[0], u'→', back[0], u' '};
    }
    EXPECT_TRUE(changed.empty()) << utf8(changed);
}

// Names take the form a traditional reader writes them in: a surname that is a traditional
// character of its own stays, one whose traditional form differs changes.
TEST(CharacterTables, ToTraditionalGivesTheFormsOfNames)
{
    const std::u16string stay = u"范沈面余于岳游郁涂干后咸丑斗占采朴岩征沉伙";
    EXPECT_EQ(utf8(ToTraditional(stay)), utf8(stay));
    EXPECT_EQ(utf8(ToTraditional(u"叶钟发国里冲万云胜张东")), utf8(u"葉鍾發國裡沖萬雲勝張東"));
}

// GB2312 hanzi whose traditional form code page 950 cannot hold, each mapped to that form.
std::map<char16_t, char16_t> outsideBig5()
{
    // Traditional forms of their own that Big5 lacks (simplified, traditional), many of them
    // element, fish and bird names.
    const std::u16string ownForms = u"钎釺叁叄锨鍁讠訁垅壠垴堖荬蕒荮葤咝噝岽崬犸獁饣飠馇餷馓饊馕饢纟糹绔絝"
                                    u"枧梘轱軲轷軤胨腖飚飈砜碸眍瞘钅釒钚鈈钷鉕铘鋣铞銱锃鋥锍鋶锎鐦锏鐧锘鍩"
                                    u"锝鍀锪鍃锫錇锿鎄镅鎇镥鑥镩鑹镲鑔鹋鶓鹛鶥鹱鸌疬癧痖瘂耢耮颥顬螨蟎鲅鮁"
                                    u"鲆鮃鲴鯝鲺鯴鲼鱝鳊鯿鳋鰠鳘鰵鳙鱅鞒鞽";
    // Characters that are their own traditional form and that Big5 never took up, in no other
    // form either:
    const std::u16string same[] = {
        // radicals and components, written inside other characters;
        u"丨丿丶刂冂亻勹亠冫冖卩阝廴厶艹扌彡犭夂忄丬氵宀辶彐幺巛攴攵灬礻肀疒衤",
        // names of chemistry (compounds, groups, enzymes, peptides, an element);
        u"酶酞苊苄苷茚萘萜蒈蒽甙吖呋吡吲咔哌哚啉喹嗪噻肟肼肽胩脎脒脲腈腙砹酰醌",
        // dialect words, sound words, place and people names, plants, animals, crafts and medicine.
        u"傈墒劐仫伲倮氽凇郄勐凼垡垧埝塄塬墚芪苘莜葜蔸藁揸揞擀卟哐咴咣唣唿嗬嗵嘞嘣嘭噍噔噼嚯幞岜峁"
        u"崾嵛嵴狍猹猸憷沲浜溻胬尜珏珉桕桊榀榘檫軎晗犟犏毪敫肷腚膪臁炻烀煳煅煊煺熘砘砼硇碹磙睃畲疃"
        u"罱痃癀癍癔癯耠耥耱蝽蝰螋蟮筻筢箢篼舭舾踺鐾鞴骶骺鬏黢齄",
    };
    // Characters Big5 holds only in a form that is another GB2312 hanzi or simplifies to another
    // one (着 as 著, 锺 as 鍾 which is 钟): they stay, so that a name read and written back keeps
    // them.
    const std::u16string kept = u"着锺馀谘钜镟渖硷稆鲇麽咤坂";
    std::map<char16_t, char16_t> m;
    for (size_t i = 0; i + 1 < ownForms.size(); i += 2)
        m[ownForms[i]] = ownForms[i + 1];
    for (const std::u16string &group : same)
        for (char16_t ch : group)
            m[ch] = ch;
    for (char16_t ch : kept)
        m[ch] = ch;
    return m;
}

std::string describe(const std::map<char16_t, char16_t> &m)
{
    std::u16string s;
    for (const auto &[from, to] : m)
        s += std::u16string{from, u'→', to, u' '};
    return utf8(s);
}

TEST(CharacterTables, ToTraditionalLandsInBig5ButForTheListedHanzi)
{
    ASSERT_EQ(gb2312Hanzi().size(), 6763u);
    const std::map<char16_t, char16_t> expected = outsideBig5();
    std::map<char16_t, char16_t> outside;
    for (const Hanzi &h : gb2312Hanzi()) {
        const char16_t to = ToTraditional(std::u16string(1, h.ch))[0];
        if (!inBig5(to))
            outside[h.ch] = to;
    }
    EXPECT_TRUE(outside == expected) << "outside Big5: " << describe(outside);
}

// The table route (GBORDER) and the code-page route (ToTraditional) give a name the same Big5 text,
// and both find nothing for the same hanzi. The one exception: for 鳌 the pair table has always
// given 鼇 (C652), while the character table gives the usual 鰲 (F7B4); both are in Big5.
TEST(CharacterTables, ToTraditionalAgreesWithGBORDER)
{
    ASSERT_EQ(gb2312Hanzi().size(), 6763u);
    const CodePageTable &gb = codePageTable("GBORDER");
    std::u16string differ;
    std::map<char16_t, char16_t> none;
    for (const Hanzi &h : gb2312Hanzi()) {
        const unsigned e = gb.entry(gbIndex(h.pair));
        const std::u16string to = ToTraditional(std::u16string(1, h.ch));
        if (e == 0x2020) {
            none[h.ch] = to[0];
            continue;
        }
        const std::string pair{static_cast<char>(e >> 8), static_cast<char>(e & 0xFF)};
        const std::u16string there = systemCodePages().toWide(pair, 950);
        if (there != to)
            differ += std::u16string(1, h.ch) + u":" + to + u"/" + there + u" ";
    }
    EXPECT_EQ(utf8(differ), utf8(u"鳌:鰲/鼇 "));
    EXPECT_TRUE(none == outsideBig5()) << "without counterpart: " << describe(none);
}

// The pair tables agree with each other on the characters both encodings share.
TEST(EmbeddedTables, PairTablesRoundTripTheCommonCharacters)
{
    const CodePageTable &gb = codePageTable("GBORDER");
    const CodePageTable &big5 = codePageTable("BIG5ORDER");
    for (unsigned pair : {0xB6ABu, 0xB9FAu, 0xD2BBu, 0xA3ACu, 0xB0A1u, 0xC4E3u}) {
        const unsigned there = gb.entry(gbIndex(pair));
        ASSERT_NE(there, 0x2020u) << std::hex << pair;
        EXPECT_EQ(big5.entry(big5Index(there)), pair) << std::hex << pair << " -> " << there;
    }
}

std::string sourceDir()
{
    if (const char *dir = std::getenv("TL310_SOURCE_DIR"))
        return dir;
    const std::string self = __FILE__;
    return self.substr(0, self.rfind("/tests/"));
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a command, returning its exit status and what it printed on stdout and stderr.
int run(const std::string &command, std::string &output)
{
    output.clear();
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return -1;
    std::array<char, 512> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), p)) > 0)
        output.append(buffer.data(), n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Generator, RebuildsTheCommittedTablesByteForByte)
{
    const std::string source = sourceDir();
    const std::string script = source + "/tools/gen-codepages/gen_codepages.py";
    std::string output;
    if (run("command -v python3", output) != 0)
        GTEST_SKIP() << "python3 is not installed";
    if (run("python3 '" + script + "' --check-sources", output) != 0)
        GTEST_SKIP() << "the generator's sources are not installed: " << output;

    char dir[] = "/tmp/tl310-codepages-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const int status = run("python3 '" + script + "' --out '" + dir + "'", output);
    ASSERT_EQ(status, 0) << output;
    std::cout << output;
    for (const char *name : {"CHS", "CHT", "GBORDER", "BIG5ORDER"}) {
        const std::string made = std::string(dir) + "/" + name + ".bin";
        const std::string committed = readFile(source + "/resources/codepages/" + name + ".bin");
        EXPECT_FALSE(committed.empty()) << name;
        EXPECT_TRUE(readFile(made) == committed) << name << ".bin differs from the generator's";
        std::remove(made.c_str());
    }
    rmdir(dir);
}

} // namespace
