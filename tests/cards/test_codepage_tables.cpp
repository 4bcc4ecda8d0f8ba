// The four conversion tables compiled into the program, and the generator that made them.
#include "cards/GB2Big5.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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
        size_t changed = 0;
        for (size_t i = 0; i < t.count(); ++i) {
            const unsigned e = t.entry(i);
            ASSERT_TRUE(e >= 0x4E00 && e <= 0x9FA5) << name << " entry " << i;
            changed += e != 0x4E00 + i;
        }
        // Most entries are the identity, but thousands of characters do change.
        EXPECT_GT(changed, 2000u) << name;
        EXPECT_LT(changed, t.count() / 3) << name;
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
