/*
 * Round-trips card dumps through the formats in kDumpFormats, then checks hand-written good and
 * bad files against the error, line or number that ReadDump reports. WriteDump takes a card and a
 * format, while ReadDump gets only the bytes and must find the format itself. A card keeps each
 * byte in blocks and a matching flag in known, so an unread byte and a byte of zero are different
 * things, and much of the checking turns on that difference. Where a format cannot express it,
 * ZeroFilledSectors must name the sectors that lose it. The last tests cover the decoding of value
 * blocks and the comparison of two cards.
 */
#include "dumps/DumpFormats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A card with no two blocks alike, a transport trailer in every sector and a value block.
CardDump sampleCard()
{
    CardDump d;
    // Since 7 is odd, n * 7 modulo 256 differs for each n below 64, so no two data blocks match;
    // block 1, for example, starts 0x87, 0x14, 0x21. The trailers, where n % 4 is 3, then get the
    // same 16 bytes in every sector.
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        CardDump::Block b;
        for (int i = 0; i < CardDump::kBlockSize; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 7 + i * 13 + (i == 0 ? 0x80 : 0));
        if (n % 4 == 3)
            b = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xFF, 0x07, 0x80, 0x69, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5};
        d.setBlock(n, b);
    }
    return d;
}

// Sector 3 not read at all, block 9 not read, two bytes of trailer 23 not read.
CardDump partialCard()
{
    CardDump d = sampleCard();
    for (int n = 12; n < 16; ++n)
        d.forgetBlock(n);
    d.forgetBlock(9);
    d.known[23][0] = d.known[23][5] = false;
    // The values must be zero as well as unmarked: UnreadBytesThroughEachFormat later sets these
    // flags to known and expects the result to equal a card whose unread bytes were saved as
    // zeros.
    d.blocks[23][0] = d.blocks[23][5] = 0;
    return d;
}

std::string name(DumpFormat f)
{
    // Without a default label the compiler can warn when a new enumerator has no case; the return
    // after the switch serves only values outside the enumeration.
    switch (f) {
    case DumpFormat::Raw: return "raw";
    case DumpFormat::Eml: return "eml";
    case DumpFormat::Json: return "json";
    case DumpFormat::SectorText: return "sector text";
    case DumpFormat::NfcDevice: return "nfc device";
    }
    return "?";
}

DumpReadResult read(const std::string &text)
{
    return ReadDump(QByteArray::fromStdString(text));
}

// Every format to every other: the file written from what the first one read is read back
// equal, and the content tells the format.
TEST(DumpFormats, ConversionBetweenEveryPairKeepsTheData)
{
    for (DumpFormat from : kDumpFormats)
        for (DumpFormat to : kDumpFormats) {
            const DumpReadResult first = ReadDump(WriteDump(sampleCard(), from));
            // This has to be an ASSERT, because the dump is dereferenced to write the second file.
            ASSERT_TRUE(first.dump) << name(from);
            EXPECT_EQ(first.format, from);
            const DumpReadResult second = ReadDump(WriteDump(*first.dump, to));
            ASSERT_TRUE(second.dump) << name(from) << " -> " << name(to);
            EXPECT_EQ(second.format, to);
            EXPECT_TRUE(*second.dump == sampleCard()) << name(from) << " -> " << name(to);
        }
}

// Unread bytes stay unread where the format can say so; elsewhere they become zeros, and the
// sectors concerned are named before saving.
TEST(DumpFormats, UnreadBytesThroughEachFormat)
{
    const CardDump partial = partialCard();
    for (DumpFormat f : kDumpFormats) {
        const DumpReadResult r = ReadDump(WriteDump(partial, f));
        ASSERT_TRUE(r.dump) << name(f);
        const std::vector<int> zeroFilled = ZeroFilledSectors(partial, f);
        if (f == DumpFormat::SectorText || f == DumpFormat::NfcDevice) {
            EXPECT_TRUE(*r.dump == partial) << name(f);
            EXPECT_TRUE(zeroFilled.empty()) << name(f);
            continue;
        }
        // Raw and eml cannot tell any unread byte; JSON only whole blocks.
        const std::vector<int> expected = f == DumpFormat::Json ? std::vector<int>{5} : std::vector<int>{2, 3, 5};
        // Block 9 lies in sector 2, blocks 12 to 15 in sector 3 and trailer 23 in sector 5. JSON
        // can leave out block 9 and sector 3 as whole blocks, but trailer 23 is partly known and
        // has to be written with zeros in its gaps, which leaves only sector 5.
        EXPECT_EQ(zeroFilled, expected) << name(f);
        // Builds the card the reader should return: the bytes stay as they are in partial, and
        // only the flags of the named sectors change to known.
        CardDump zeroed = partial;
        for (int s : expected)
            for (int n = s * 4; n < s * 4 + 4; ++n) {
                // A block without one known byte is left out of a JSON file and therefore stays
                // unread.
                if (f == DumpFormat::Json && !zeroed.blockAnyKnown(n))
                    continue;
                for (size_t i = 0; i < CardDump::kBlockSize; ++i)
                    zeroed.known[static_cast<size_t>(n)][i] = true;
            }
        EXPECT_TRUE(*r.dump == zeroed) << name(f);
        if (f == DumpFormat::Json) {
            // Block 12 belongs to the wholly unread sector 3, which must come back as unread and
            // not as zeros.
            EXPECT_FALSE(r.dump->blockAnyKnown(12));
        }
    }
    EXPECT_TRUE(ZeroFilledSectors(sampleCard(), DumpFormat::Raw).empty());
}

// Gives count lines of 32 hex digits each. Only the second line, block 1, has digits other than
// zero. With a one-character line end a line takes 33 characters, and the tests below rely on that
// to find a line by its offset.
std::string emlLines(int count, const char *lineEnd, bool lower = false)
{
    std::string out;
    for (int n = 0; n < count; ++n) {
        std::string line = n == 1 ? "0123456789abcdefABCDEF0011223344" : std::string(32, '0');
        // With lower set, the second line keeps its mix of upper and lower case. The cast to
        // unsigned char is needed because toupper is undefined for negative values other than EOF.
        if (!lower)
            for (char &c : line)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += line + lineEnd;
    }
    return out;
}

TEST(DumpFormats, EmlFiles)
{
    for (const char *lineEnd : {"\n", "\r\n", "\r"}) {
        const DumpReadResult r = read(emlLines(64, lineEnd, true));
        ASSERT_TRUE(r.dump);
        EXPECT_EQ(r.format, DumpFormat::Eml);
        EXPECT_TRUE(r.dump->complete());
        EXPECT_EQ(r.dump->blocks[1][7], 0xEF);
        EXPECT_EQ(r.dump->blocks[1][15], 0x44);
    }
    // A wrong line count is reported in number, not in line.
    const DumpReadResult shortFile = read(emlLines(63, "\n"));
    EXPECT_EQ(shortFile.error, DumpError::WrongLineCount);
    EXPECT_EQ(shortFile.number, 63);
    EXPECT_EQ(read(emlLines(65, "\n")).error, DumpError::WrongLineCount);

    std::string badLine = emlLines(64, "\n");
    badLine.replace(33 * 4, 2, "--"); // line 5 holds an unread byte, which eml cannot
    const DumpReadResult bad = read(badLine);
    EXPECT_EQ(bad.error, DumpError::BadLine);
    EXPECT_EQ(bad.line, 5);
    std::string shortLine = emlLines(64, "\n");
    // Offset 66 is the first digit of the third line, which is left with 31 digits; lines are
    // counted from 1.
    shortLine.erase(33 * 2, 1);
    EXPECT_EQ(read(shortLine).line, 3);
}

TEST(DumpFormats, RawFiles)
{
    const DumpReadResult r = ReadDump(QByteArray(1024, '{')); // looks like JSON, is a raw card
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::Raw);
    EXPECT_EQ(r.dump->blocks[63][15], '{');
    // These files are full of the byte 0x01 and are judged by their size, whereas
    // FilesThatAreNoDump expects NotADump for plain words.
    for (int size : {1023, 1025, 4096, 320}) {
        const DumpReadResult wrong = ReadDump(QByteArray(size, '\x01'));
        EXPECT_EQ(wrong.error, DumpError::WrongSize) << size;
        EXPECT_EQ(wrong.number, size);
    }
}

TEST(DumpFormats, SectorTextFiles)
{
    const std::string file = "+Sector: 0\r\n"
                             "0123456789abcdef0123456789ABCDEF\r\n"
                             "00000000000000000000000000000000\r\n"
                             "--------------------------------\r\n"
                             "FFFFFFFFFFFFFF078069FFFFFFFFFFFF\r\n"
                             "+Sector: 2\r\n"
                             "11111111111111111111111111111111\r\n"
                             "22222222222222222222222222222222\r\n"
                             "33333333333333333333333333333333\r\n"
                             "------------FF078069FFFFFFFFFFFF\r\n";
    // A line's block number is its sector times 4 plus its position under the header, so the third
    // line under sector 2 is block 10 and the fourth is block 11. The twelve dashes there cover
    // bytes 0 to 5, which makes byte 6 the first known one.
    const DumpReadResult r = read(file);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::SectorText);
    EXPECT_EQ(r.dump->blocks[0][5], 0xAB);
    EXPECT_FALSE(r.dump->blockAnyKnown(2));
    EXPECT_FALSE(r.dump->sectorAnyKnown(1)); // a missing sector is unread
    EXPECT_EQ(r.dump->blocks[10][0], 0x33);
    EXPECT_FALSE(r.dump->known[11][5]);
    EXPECT_TRUE(r.dump->known[11][6]);
    EXPECT_EQ(r.dump->blocks[11][6], 0xFF);

    struct Bad {
        std::string text;
        DumpError error;
        int line;
    };
    const std::string block = "00000000000000000000000000000000\n";
    const Bad bad[] = {
        {"+Sector: 0\n" + block + block + block + "+Sector: 1\n", DumpError::BadLine, 5}, // three blocks
        {"+Sector: 16\n" + block + block + block + block, DumpError::NotClassic1K, 1},
        {"+Sector: 1\n" + block + block + block + block + "+Sector: 1\n" + block + block + block + block,
         DumpError::Duplicate, 6},
        {"+Sector: x\n", DumpError::BadLine, 1},
        {"+Sector: 0\n" + block + block + block + block + block, DumpError::BadLine, 6},
        {"+Sector: 0\n" + block + "0000000000000000000000000000000G\n" + block + block, DumpError::BadLine, 3},
        {"+Sector: 0\n" + block + block, DumpError::BadLine, 4},
    };
    for (const Bad &b : bad) {
        const DumpReadResult r = read(b.text);
        // An error leaves no partial card behind, even when valid blocks came before the bad line.
        EXPECT_FALSE(r.dump);
        EXPECT_EQ(r.error, b.error) << b.text;
        EXPECT_EQ(r.line, b.line) << b.text;
    }
}

// The byte order mark is a literal of its own because a hex escape takes in every hex digit that
// follows, and the F of Filetype is one. The reader has to skip the mark to recognise the first
// line.
const char kNfcHead[] = "\xEF\xBB\xBF"
                        "Filetype: Flipper NFC device\n"
                        "Version: 2\n"
                        "# comment\n"
                        "Device type: Mifare Classic\n"
                        "UID: 01 02 03 04\n"
                        "Mifare Classic type: 1K\n";

TEST(DumpFormats, NfcDeviceFiles)
{
    const std::string file = std::string(kNfcHead) + "Block 0: 01 02 03 04 04 08 04 00 62 63 64 65 66 67 68 69\n"
                                                     "Block 3: ?? ?? ?? ?? ?? ?? ff 07 80 69 FF FF FF FF FF FF\n"
                                                     "Block 17: 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F\n";
    const DumpReadResult r = read(file);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::NfcDevice);
    EXPECT_TRUE(r.dump->blockKnown(0));
    EXPECT_FALSE(r.dump->blockAnyKnown(1)); // not in the file
    EXPECT_FALSE(r.dump->known[3][5]);
    EXPECT_EQ(r.dump->blocks[3][6], 0xFF);
    EXPECT_EQ(r.dump->blocks[17][15], 0x1F);

    struct Bad {
        std::string text;
        DumpError error;
        int line;
    };
    const std::string head(kNfcHead);
    const Bad bad[] = {
        {"Filetype: Some other device\nBlock 0: 00\n", DumpError::NotADump, 1},
        {head + "Block 1: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E\n", DumpError::BadLine, 7},
        {head + "Block 1: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0G\n", DumpError::BadLine, 7},
        {head + "Block 1: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E  0F\n", DumpError::BadLine, 7},
        {head + "Block 64: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n", DumpError::NotClassic1K, 7},
        {head + "Block 2: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
                "Block 2: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n",
         DumpError::Duplicate, 8},
        {"Filetype: Flipper NFC device\nDevice type: NTAG/Ultralight\n", DumpError::NotClassic1K, 2},
        {"Filetype: Flipper NFC device\nMifare Classic type: 4K\n", DumpError::NotClassic1K, 2},
        {"Filetype: Flipper NFC device\nno colon here\n", DumpError::BadLine, 2},
    };
    for (const Bad &b : bad) {
        const DumpReadResult r = read(b.text);
        EXPECT_FALSE(r.dump);
        EXPECT_EQ(r.error, b.error) << b.text;
        EXPECT_EQ(r.line, b.line) << b.text;
    }
}

TEST(DumpFormats, JsonFiles)
{
    // Blocks 1 to 62 missing: they are unread, not zeros.
    const std::string file = R"({
  "Created": "someone",
  "FileType": "mfcard",
  "Card": {"UID": "01020304"},
  "blocks": {
    "0": "0102030404080400626364656667686a",
    "63": "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
  }
})";
    // The FileType here is mfcard while the cases below use mfc v2; both are accepted, and hex
    // digits may be in either case.
    const DumpReadResult r = read(file);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::Json);
    EXPECT_EQ(r.dump->blocks[0][15], 0x6A);
    EXPECT_TRUE(r.dump->blockKnown(63));
    for (int n = 1; n < 63; ++n)
        EXPECT_FALSE(r.dump->blockAnyKnown(n)) << n;

    struct Bad {
        std::string text;
        DumpError error;
        long long number;
    };
    // The number is the block at fault, or 0 where there is none to name, as with the key x. A
    // string one digit short and a value that is not a string both blame block 5.
    const Bad bad[] = {
        {R"({"FileType": "mfu", "blocks": {}})", DumpError::UnknownFileType, 0},
        {R"({"blocks": {}})", DumpError::UnknownFileType, 0},
        {R"({"FileType": "mfc v2"})", DumpError::BadJson, 0},
        {R"({"FileType": "mfc v2", "blocks": {"64": "00000000000000000000000000000000"}})", DumpError::NotClassic1K,
         64},
        {R"({"FileType": "mfc v2", "blocks": {"5": "0000000000000000000000000000000"}})", DumpError::BadBlock, 5},
        {R"({"FileType": "mfc v2", "blocks": {"5": 12}})", DumpError::BadBlock, 5},
        {R"({"FileType": "mfc v2", "blocks": {"x": "00000000000000000000000000000000"}})", DumpError::BadJson, 0},
    };
    for (const Bad &b : bad) {
        const DumpReadResult r = read(b.text);
        EXPECT_FALSE(r.dump);
        EXPECT_EQ(r.error, b.error) << b.text;
        EXPECT_EQ(r.number, b.number) << b.text;
    }
    const DumpReadResult broken = read("{\n  \"FileType\": \"mfc v2\",\n  \"blocks\": {\n    \"0\": ,\n");
    EXPECT_EQ(broken.error, DumpError::BadJson);
    // A syntax error is located by line instead: the value is missing after the key on the fourth
    // line.
    EXPECT_EQ(broken.line, 4);
}

TEST(DumpFormats, FilesThatAreNoDump)
{
    // Only a file without a single byte is Empty; blanks and line ends alone give NotADump.
    EXPECT_EQ(read("").error, DumpError::Empty);
    EXPECT_EQ(read("hello\nworld\n").error, DumpError::NotADump);
    EXPECT_EQ(read("   \n\n").error, DumpError::NotADump);
    // The right header and not one block: nothing to show or to write back.
    EXPECT_EQ(read("Filetype: Flipper NFC device\nDevice type: Mifare Classic\n").error, DumpError::NoBlocks);
    std::string unreadSector = "+Sector: 3\n";
    for (int j = 0; j < 4; ++j)
        unreadSector += std::string(32, '-') + "\n";
    // The sector is well formed, but dashes make no byte known, so it counts as no block at all.
    EXPECT_EQ(read(unreadSector).error, DumpError::NoBlocks);
    EXPECT_EQ(read(R"({"FileType": "mfc v2", "blocks": {}})").error, DumpError::NoBlocks);
    const DumpReadResult huge = ReadDump(QByteArray(kMaxDumpFileSize + 1, '0'));
    EXPECT_EQ(huge.error, DumpError::TooLarge);
}

TEST(CardDump, ValueBlocks)
{
    struct Case {
        CardDump::Block block;
        bool valid;
        int32_t value;
        uint8_t address;
    };
    // A valid block holds the value low byte first, its inverse and the value again, then the
    // address, its inverse, and both once more. For 100 that is 64 00 00 00, 9B FF FF FF, 64 00 00
    // 00. The third case changes the second copy of the value; the fourth has two address pairs
    // that are each consistent but disagree.
    const Case cases[] = {
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}, true, 100, 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, true, -1, 0},
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x65, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}, false, 0, 0},
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x06, 0xF9}, false, 0, 0},
        {{}, false, 0, 0}, // zeros: the inverse does not match
    };
    for (const Case &c : cases) {
        const auto v = DecodeValueBlock(c.block);
        ASSERT_EQ(v.has_value(), c.valid);
        if (v) {
            EXPECT_EQ(v->value, c.value);
            EXPECT_EQ(v->address, c.address);
        }
    }
}

TEST(CardDump, CompareMarksBytesAndCountsBlocks)
{
    CardDump a = sampleCard(), b = sampleCard();
    EXPECT_EQ(CompareDumps(a, b).differingBlocks, 0);
    b.blocks[5][3] ^= 1;
    b.blocks[5][9] ^= 1;
    b.forgetBlock(40);
    // Only the flag changes and the stored byte stays equal, so a byte known on one side alone
    // must count as a difference.
    b.known[41][0] = false;
    const DumpDifference d = CompareDumps(a, b);
    // Blocks are counted, not bytes: the two changes in block 5 count once, and blocks 40 and 41
    // make three.
    EXPECT_EQ(d.differingBlocks, 3);
    EXPECT_TRUE(d.differs[5][3] && d.differs[5][9] && !d.differs[5][4]);
    EXPECT_TRUE(d.differs[40][15]);
    EXPECT_TRUE(d.differs[41][0] && !d.differs[41][1]);
}

} // namespace
