/*
 * Dumps reach the tests by two routes. Some are built in memory as a CardDump, written with
 * WriteDump and read back with ReadDump; others are texts put together by hand, passed through
 * read() and checked for the format found, the bytes read or the error with its line or number.
 * The first part checks round trips and each format's own syntax; CardDump's value blocks and
 * comparison come next, then the card fields the writers add. The last part rebuilds the layouts
 * of peer tools from lists of 64 hex lines, one per block, which small helpers mark, trim and join
 * into files.
 */
#include "dumps/DumpFormats.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// A card with no two blocks alike, a transport trailer in every sector and a value block.
CardDump sampleCard()
{
    CardDump d;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        // Data bytes follow from block and position and wrap at 256: block 40, byte 1 is 280 + 13
        // = 293, stored as 37. Byte 0 is moved by a further 0x80, so block 0 starts with 0x80 and
        // not with zero.
        CardDump::Block b;
        for (int i = 0; i < CardDump::kBlockSize; ++i)
            b[static_cast<size_t>(i)] = static_cast<uint8_t>(n * 7 + i * 13 + (i == 0 ? 0x80 : 0));
        // Each fourth block gives up the pattern for a trailer: key A in bytes 0 to 5, access
        // bytes in 6 to 9, key B in 10 to 15.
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
    // Block 9 belongs to sector 2 (9 / 4) and block 23 is the trailer of sector 5. Together with
    // sector 3 they make the list {2, 3, 5} that the zero-fill test expects, so a change here has
    // to be carried over there.
    d.forgetBlock(9);
    d.known[23][0] = d.known[23][5] = false;
    // The values are cleared along with the known flags because the zero-fill test copies this
    // dump, sets its flags to known and expects the result to equal a file that held zeros in
    // these places.
    d.blocks[23][0] = d.blocks[23][5] = 0;
    return d;
}

// Labels for failure messages. The switch has no default, so a compiler that warns about unhandled
// enumerators points here when a format is added; the last return serves a value outside the
// enumeration.
std::string name(DumpFormat f)
{
    switch (f) {
    case DumpFormat::Raw: return "raw";
    case DumpFormat::Eml: return "eml";
    case DumpFormat::Json: return "json";
    case DumpFormat::SectorText: return "sector text";
    case DumpFormat::NfcDevice: return "nfc device";
    }
    return "?";
}

// The conversion goes by the string's length and not by a terminating zero, so contents with zero
// bytes, such as the 4096-byte card further down, arrive at full size.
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
            // Two conversions in a row: the second file is written from what the first one read.
            // The final comparison is with a fresh sampleCard() and not with the first result, so
            // a byte lost in either step shows.
            const DumpReadResult first = ReadDump(WriteDump(sampleCard(), from));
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
        // These two formats have a mark for an unread byte, so the partial card has to come back
        // equal, flags included, and no sector may be reported as zero-filled.
        if (f == DumpFormat::SectorText || f == DumpFormat::NfcDevice) {
            EXPECT_TRUE(*r.dump == partial) << name(f);
            EXPECT_TRUE(zeroFilled.empty()) << name(f);
            continue;
        }
        // Raw, eml and JSON cannot tell an unread byte: every block is written, unread bytes as zeros.
        const std::vector<int> expected{2, 3, 5};
        EXPECT_EQ(zeroFilled, expected) << name(f);
        // The expected result is the partial card with all four blocks of sectors 2, 3 and 5
        // flagged as known. Setting flags that were already set changes nothing, and the unread
        // bytes already hold zero, so the values need no change.
        CardDump zeroed = partial;
        for (int s : expected)
            for (int n = s * 4; n < s * 4 + 4; ++n)
                for (size_t i = 0; i < CardDump::kBlockSize; ++i)
                    zeroed.known[static_cast<size_t>(n)][i] = true;
        EXPECT_TRUE(*r.dump == zeroed) << name(f);
        EXPECT_TRUE(r.dump->complete()) << name(f);
    }
    EXPECT_TRUE(ZeroFilledSectors(sampleCard(), DumpFormat::Raw).empty());
}

// Builds lines of 32 digits, zeros except for block 1, which mixes upper and lower case. With
// lower set the mixed case is left as it is; without it the letters become capitals. The last line
// gets a line end too, so the number of line ends equals count.
std::string emlLines(int count, const char *lineEnd, bool lower = false)
{
    std::string out;
    for (int n = 0; n < count; ++n) {
        std::string line = n == 1 ? "0123456789abcdefABCDEF0011223344" : std::string(32, '0');
        if (!lower)
            for (char &c : line)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += line + lineEnd;
    }
    return out;
}

// The number of lines decides whether the text is a whole card: 64 is accepted and both 63 and 65
// are refused, with the count found returned in number. Block 1 holds 01 23 45 67 89 AB CD EF and
// so on, hence 0xEF at byte 7 and 0x44 at byte 15.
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
    const DumpReadResult shortFile = read(emlLines(63, "\n"));
    EXPECT_EQ(shortFile.error, DumpError::WrongLineCount);
    EXPECT_EQ(shortFile.number, 63);
    EXPECT_EQ(read(emlLines(65, "\n")).error, DumpError::WrongLineCount);

    // Lines are counted the same whatever ends them.
    for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
        const size_t line = 32 + lineEnd.size();
        std::string badLine = emlLines(64, lineEnd.c_str());
        badLine.replace(line * 4, 2, "-0"); // half an unread mark on line 5
        const DumpReadResult bad = read(badLine);
        EXPECT_EQ(bad.error, DumpError::BadLine);
        EXPECT_EQ(bad.line, 5) << lineEnd.size();
        std::string shortLine = emlLines(64, lineEnd.c_str());
        shortLine.erase(line * 2, 1);
        EXPECT_EQ(read(shortLine).line, 3) << lineEnd.size();
    }

    // The sector text's tool exports its unread bytes as "--" into the file, block 0 included.
    std::string marked = emlLines(64, "\n");
    // Two characters stand for one byte: eight dashes hide bytes 0 to 3 of block 0, which makes
    // byte 4 the first known one.
    marked.replace(0, 8, "--------");
    // A line takes 33 characters here, so this starts in block 3 at digit 20, which is byte 10.
    // Twelve dashes cover bytes 10 to 15, the place of key B, and leave the access bytes before it
    // known.
    marked.replace(33 * 3 + 20, 12, std::string(12, '-'));
    const DumpReadResult r = read(marked);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::Eml);
    EXPECT_FALSE(r.dump->known[0][3]);
    EXPECT_TRUE(r.dump->known[0][4]);
    EXPECT_TRUE(r.dump->known[3][9]);
    EXPECT_FALSE(r.dump->known[3][10]);
    EXPECT_FALSE(r.dump->known[3][15]);
}

TEST(DumpFormats, RawFiles)
{
    const DumpReadResult r = ReadDump(QByteArray(1024, '{')); // looks like JSON, is a raw card
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::Raw);
    EXPECT_EQ(r.dump->blocks[63][15], '{');
    // Sizes other than 1024 with bytes that are no text: number has to carry the size found. 4096
    // and 320 bytes are whole numbers of 16-byte blocks (256 and 20), so being a multiple of a
    // block is not enough.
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
    // The header's number gives the blocks below it their place: under sector 2 the third line is
    // block 2 * 4 + 2 = 10 and the fourth is trailer 11. Its twelve dashes hide bytes 0 to 5, so
    // the access bytes start the known part at byte 6. Hex digits of either case are accepted.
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
        // An error comes with no dump at all, so a caller never gets the blocks that were read
        // before the faulty line.
        EXPECT_FALSE(r.dump);
        EXPECT_EQ(r.error, b.error) << b.text;
        EXPECT_EQ(r.line, b.line) << b.text;
    }
}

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
        {head + "Block 1: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E-0F\n", DumpError::BadLine, 7},
        {head + "Block 1: 00,01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n", DumpError::BadLine, 7},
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
    // The FileType here is mfcard while the error cases below use mfc v2; both names are accepted.
    // Created and Card are no obstacle, and the lower-case digits of block 0 decode like capitals:
    // 6a gives 0x6A.
    const DumpReadResult r = read(file);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::Json);
    EXPECT_EQ(r.dump->blocks[0][15], 0x6A);
    EXPECT_TRUE(r.dump->blockKnown(63));
    for (int n = 1; n < 63; ++n)
        EXPECT_FALSE(r.dump->blockAnyKnown(n)) << n;

    // For JSON the place of an error is the block number and not a line; it stays 0 where no block
    // can be named.
    struct Bad {
        std::string text;
        DumpError error;
        long long number;
    };
    // The checks go from the outside in: a missing or foreign FileType, then a missing blocks
    // object, then the blocks themselves. A key that is no number, like x, is BadJson, since there
    // is no block to name; a value of the wrong length or type under key 5 is BadBlock with number
    // 5; key 64 lies past the last block, 63, and is NotClassic1K.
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
    // Text the JSON parser rejects is reported by line after all: the value of block 0 is missing
    // on the fourth line, and that line has to come back.
    const DumpReadResult broken = read("{\n  \"FileType\": \"mfc v2\",\n  \"blocks\": {\n    \"0\": ,\n");
    EXPECT_EQ(broken.error, DumpError::BadJson);
    EXPECT_EQ(broken.line, 4);
}

// These results are kept apart so that the user can be told what is wrong: no bytes at all is
// Empty, while blanks or foreign text are NotADump. A file of a known kind that holds no read byte
// is NoBlocks.
TEST(DumpFormats, FilesThatAreNoDump)
{
    EXPECT_EQ(read("").error, DumpError::Empty);
    EXPECT_EQ(read("hello\nworld\n").error, DumpError::NotADump);
    EXPECT_EQ(read("   \n\n").error, DumpError::NotADump);
    // The right header and not one block: nothing to show or to write back.
    EXPECT_EQ(read("Filetype: Flipper NFC device\nDevice type: Mifare Classic\n").error, DumpError::NoBlocks);
    // A well-formed sector whose 64 bytes are all marked unread. The syntax is valid, so the
    // refusal has to come from the count of what was read and not from the line parser.
    std::string unreadSector = "+Sector: 3\n";
    for (int j = 0; j < 4; ++j)
        unreadSector += std::string(32, '-') + "\n";
    EXPECT_EQ(read(unreadSector).error, DumpError::NoBlocks);
    EXPECT_EQ(read(R"({"FileType": "mfc v2", "blocks": {}})").error, DumpError::NoBlocks);
    // One byte over the limit gives TooLarge and not WrongSize or WrongLineCount, so the size
    // limit takes precedence over the checks of the formats.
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
    // A value block holds its number three times, low byte first: plain in bytes 0 to 3, inverted
    // in 4 to 7, plain again in 8 to 11. Bytes 12 to 15 hold the address plain and inverted,
    // twice. 100 is 64 00 00 00 with the inverse 9B FF FF FF, and address 5 is 05 FA 05 FA. Each
    // refused case breaks one of these matches; in the one ending 06 F9 both address pairs are
    // sound in themselves but disagree.
    const Case cases[] = {
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}, true, 100, 5},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF}, true, -1, 0},
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x65, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}, false, 0, 0},
        {{0x64, 0, 0, 0, 0x9B, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x06, 0xF9}, false, 0, 0},
        {{0x64, 0, 0, 0, 0x9A, 0xFF, 0xFF, 0xFF, 0x64, 0, 0, 0, 0x05, 0xFA, 0x05, 0xFA}, false, 0, 0}, // inverse off
        {{}, false, 0, 0}, // zeros: the inverse does not match
    };
    for (const Case &c : cases) {
        const auto v = DecodeValueBlock(c.block);
        // The value and address of a refused case are placeholders and are not compared;
        // has_value() alone decides there.
        ASSERT_EQ(v.has_value(), c.valid);
        if (v) {
            EXPECT_EQ(v->value, c.value);
            EXPECT_EQ(v->address, c.address);
        }
    }
}

// Block 5 differs in two bytes but counts once, so with blocks 40 and 41 the total is 3.
TEST(CardDump, CompareMarksBytesAndCountsBlocks)
{
    CardDump a = sampleCard(), b = sampleCard();
    EXPECT_EQ(CompareDumps(a, b).differingBlocks, 0);
    b.blocks[5][3] ^= 1;
    b.blocks[5][9] ^= 1;
    b.forgetBlock(40);
    // The value of this byte is still the same in both dumps; being read in one and not in the
    // other is enough to make it differ. Byte 1 of the block, known and equal in both, has to stay
    // unmarked.
    b.known[41][0] = false;
    const DumpDifference d = CompareDumps(a, b);
    EXPECT_EQ(d.differingBlocks, 3);
    EXPECT_TRUE(d.differs[5][3] && d.differs[5][9] && !d.differs[5][4]);
    EXPECT_TRUE(d.differs[40][15]);
    EXPECT_TRUE(d.differs[41][0] && !d.differs[41][1]);
}

// Block 0 and the trailers of a card as the JSON and device files name them apart from the blocks:
// every byte of block 0 and of the trailers differs, so a field taken from the wrong offset shows.
CardDump headerCard()
{
    CardDump d = sampleCard();
    // Bytes 0 to 3 are the UID, and byte 4 is their exclusive or: 1A ^ 52 ^ F7 ^ B4 = 0B. Byte 5
    // is the SAK and bytes 6 and 7 the ATQA. A test that changes the UID should change byte 4 with
    // it to keep the block consistent.
    d.setBlock(0, {0x1A, 0x52, 0xF7, 0xB4, 0x0B, 0x28, 0x44, 0x03, 0x04, 0xEB, 0x69, 0x74, 0xB7, 0x7C, 0xD8, 0x90});
    // Block 23 is the trailer of sector 5 (5 * 4 + 3), which is why the JSON test looks up the
    // keys under "5".
    d.setBlock(23, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0x87, 0x87, 0x87, 0x69, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5});
    return d;
}

// Parses with Qt and not with ReadDump, so a mistake shared by the writer and the reader cannot
// cancel out. Should the text fail to parse, the object is empty and the lookups on it fail the
// expectations.
QJsonObject jsonOf(const CardDump &d)
{
    return QJsonDocument::fromJson(WriteDump(d, DumpFormat::Json)).object();
}

TEST(DumpFormats, JsonNamesCardAndKeysFromTheirBytes)
{
    const QJsonObject root = jsonOf(headerCard());
    const QJsonObject card = root.value("Card").toObject();
    EXPECT_EQ(card.value("UID").toString(), "1A52F7B4");
    EXPECT_EQ(card.value("ATQA").toString(), "4403"); // bytes 6 and 7, in block order
    EXPECT_EQ(card.value("SAK").toString(), "28");
    const QJsonObject keys = root.value("SectorKeys").toObject().value("5").toObject();
    EXPECT_EQ(keys.value("KeyA").toString(), "C0C1C2C3C4C5");
    EXPECT_EQ(keys.value("AccessConditions").toString(), "87878769");
    EXPECT_EQ(keys.value("KeyB").toString(), "D0D1D2D3D4D5");
    EXPECT_EQ(root.value("SectorKeys").toObject().size(), 16);

    // A partly read card still has every block, so loaders that stop at the first missing one
    // or refuse a sector with a block left out get the whole card.
    const QJsonObject blocks = jsonOf(partialCard()).value("blocks").toObject();
    EXPECT_EQ(blocks.size(), 64);
    EXPECT_EQ(blocks.value("12").toString(), QString(32, '0'));
    // Bytes 0 and 5 of this trailer are unread and come out as 00, while the four key bytes
    // between them keep their values: 00 A1 A2 A3 A4 00.
    EXPECT_EQ(blocks.value("23").toString().left(12), "00A1A2A3A400");
}

// UID, ATQA and SAK come from block 0 where those bytes were read; else the file says nothing
// (JSON) or a 1K card's defaults (device file, which needs the lines).
TEST(DumpFormats, CardFieldsOnlyFromReadBytes)
{
    // A null pointer means that the field cannot be told from block 0: the device file then has to
    // show the default, and the JSON must not contain the key. One unread byte is enough to drop
    // the whole field it belongs to, while the other fields stay.
    struct Case {
        const char *what;
        std::vector<size_t> unread; // bytes of block 0
        const char *uid, *atqa, *sak;
    };
    // The device file gives the ATQA with its bytes swapped: block 0 holds 44 03, the line reads
    // 03 44. The JSON keeps block order, so the two writers must not share one string for it.
    const Case cases[] = {
        {"all read", {}, "1A 52 F7 B4", "03 44", "28"},
        {"serial byte 3 unread", {3}, nullptr, "03 44", "28"},
        {"serial byte 0 unread", {0}, nullptr, "03 44", "28"},
        {"ATQA half unread", {7}, "1A 52 F7 B4", nullptr, "28"},
        {"SAK unread", {5}, "1A 52 F7 B4", "03 44", nullptr},
        {"block 0 unread", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, nullptr, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        CardDump d = headerCard();
        for (size_t i : c.unread)
            d.known[0][i] = false;
        EXPECT_EQ(d.uid().has_value(), c.uid != nullptr) << c.what;
        const QString nfc = QString::fromUtf8(WriteDump(d, DumpFormat::NfcDevice));
        // The line ends on both sides make the search match a complete line, so a longer value or
        // a key that merely ends in UID does not pass.
        EXPECT_TRUE(nfc.contains(QString("\nUID: %1\n").arg(c.uid ? c.uid : "00 00 00 00"))) << c.what;
        EXPECT_TRUE(nfc.contains(QString("\nATQA: %1\n").arg(c.atqa ? c.atqa : "00 04"))) << c.what;
        EXPECT_TRUE(nfc.contains(QString("\nSAK: %1\n").arg(c.sak ? c.sak : "08"))) << c.what;
        const QJsonObject card = jsonOf(d).value("Card").toObject();
        EXPECT_EQ(card.contains("UID"), c.uid != nullptr) << c.what;
        EXPECT_EQ(card.contains("ATQA"), c.atqa != nullptr) << c.what;
        EXPECT_EQ(card.contains("SAK"), c.sak != nullptr) << c.what;
    }
}

// --- files as the peer tools write them ----------------------------------------------------------

// 64 blocks of a made-up card as hex: trailers under access bits 87878769 with distinct keys.
std::vector<std::string> peerCard()
{
    std::vector<std::string> lines;
    for (int n = 0; n < 64; ++n) {
        std::string hex;
        for (int i = 0; i < 16; ++i) {
            // A trailer takes its key bytes from its own block number: block 3 has A3 six times,
            // then 87 87 87 69, then B3 six times. Block 63 reaches 0xDF and 0xEF, so both keys
            // still fit a byte. Data bytes are cut to eight bits: block 1 starts 1D 24.
            const int b = n % 4 == 3 ? (i < 6    ? 0xA0 + n
                                        : i < 10 ? (i == 9 ? 0x69 : 0x87)
                                                 : 0xB0 + n)
                                     : (n * 29 + i * 7) & 0xFF;
            hex += "0123456789ABCDEF"[b >> 4 & 15];
            hex += "0123456789ABCDEF"[b & 15];
        }
        lines.push_back(hex);
    }
    return lines;
}

// Key B of every trailer not known, written as the sector text's tool marks it.
std::vector<std::string> keyBUnknown(std::vector<std::string> lines, const std::string &mark)
{
    // Sixteen trailers lose six bytes each, which gives the 96 unread bytes and 48 fully read
    // blocks of the cases below. The mark has to be two characters long, or the later pairs of the
    // line would shift. The lines are a copy, so the caller's card stays whole.
    for (int n = 3; n < 64; n += 4)
        for (size_t i = 10; i < 16; ++i)
            lines[static_cast<size_t>(n)].replace(2 * i, 2, mark);
    return lines;
}

std::vector<std::string> lower(std::vector<std::string> lines)
{
    for (std::string &l : lines)
        for (char &c : l)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lines;
}

// Joins the lines into one text; lastEnd decides whether the final line is closed as well, since
// tools differ in this and the reader has to count 64 lines either way.
std::string joined(const std::vector<std::string> &lines, const std::string &end, bool lastEnd)
{
    std::string out;
    for (size_t n = 0; n < lines.size(); ++n)
        out += lines[n] + (n + 1 < lines.size() || lastEnd ? end : "");
    return out;
}

// Here leftOut holds sector numbers, and such a sector disappears with its header. In jsonOfLines
// the set of the same name holds block numbers.
std::string sectorTextOf(const std::vector<std::string> &lines, const std::set<int> &leftOut, const std::string &end)
{
    std::string out;
    for (int s = 0; s < 16; ++s) {
        if (leftOut.count(s))
            continue;
        out += "+Sector: " + std::to_string(s) + end;
        for (int j = 0; j < 4; ++j)
            out += lines[static_cast<size_t>(s * 4 + j)] + end;
    }
    return out;
}

// The text in extra is inserted as it stands between two members, so it has to be empty or end
// with a comma and a line end.
std::string jsonOfLines(const std::vector<std::string> &lines, const std::set<int> &leftOut, const char *extra)
{
    std::string out =
        std::string("{\n  \"Created\": \"a peer\",\n  \"FileType\": \"mfcard\",\n") + extra + "  \"blocks\": {\n";
    // The comma goes before each entry but the first one written, not before each block but 0, so
    // the JSON stays valid when block 0 is left out.
    bool first = true;
    for (int n = 0; n < static_cast<int>(lines.size()); ++n)
        if (!leftOut.count(n)) {
            out += std::string(first ? "" : ",\n") + "    \"" + std::to_string(n) + "\": \"" +
                   lines[static_cast<size_t>(n)] + "\"";
            first = false;
        }
    return out + "\n  }\n}";
}

std::string nfcOfLines(const std::vector<std::string> &lines, const char *head)
{
    std::string out = head;
    for (size_t n = 0; n < lines.size(); ++n) {
        out += "Block " + std::to_string(n) + ":";
        for (size_t i = 0; i < 16; ++i)
            out += " " + lines[n].substr(2 * i, 2);
        out += "\n";
    }
    return out;
}

const char kNfcV4[] = "Filetype: Flipper NFC device\nVersion: 4\nDevice type: Mifare Classic\nUID: 00 00 00 00\n"
                      "ATQA: 00 04\nSAK: 08\nMifare Classic type: 1K\nData format version: 2\n";

// What each kind of file the peer tools write reads as, and that what it reads comes back from
// every format as far as that format keeps it.
TEST(DumpFormats, FilesOfThePeerTools)
{
    const std::vector<std::string> card = peerCard();
    std::vector<std::string> mctRead = keyBUnknown(card, "--");
    mctRead[49] = std::string(32, '-'); // a block that would not read
    std::vector<std::string> sector5Zeros = card;
    for (int n = 20; n < 24; ++n)
        sector5Zeros[static_cast<size_t>(n)] = std::string(32, '0');
    // Blocks 36 to 39 are sector 9, so this JSON lacks the same data as the sector text made from
    // mctRead without sector 9.
    std::set<int> sector9AndBlock49 = {36, 37, 38, 39, 49};

    // For a case that ends in an error, format is the kind of file recognised before the refusal,
    // Raw where none was. The two counts are not looked at in that case.
    struct Case {
        const char *what;
        std::string content;
        DumpFormat format;
        DumpError error;
        int blocksRead, unreadBytes;
    };
    // The 170 unread bytes are 64 of sector 9, 16 of block 49 and 6 of key B in each of the 15
    // trailers left. Fully read are the 48 data blocks less three of sector 9 and less block 49,
    // which makes 44. In the file of data format 1 the maps end in FFDF, where bit 5 is clear, so
    // the zeros of sector 5 count as 64 unread bytes and not as data.
    const Case cases[] = {
        {"emulator text, no line end after the last", joined(card, "\n", false), DumpFormat::Eml, DumpError::None, 64,
         0},
        {"emulator text, CR LF and blank lines after", joined(card, "\r\n", true) + "\r\n\r\n", DumpFormat::Eml,
         DumpError::None, 64, 0},
        {"emulator text exported with unread marks", joined(keyBUnknown(card, "--"), "\n", false), DumpFormat::Eml,
         DumpError::None, 48, 96},
        {"sector text, a sector left out and a block unread", sectorTextOf(mctRead, {9}, "\n"), DumpFormat::SectorText,
         DumpError::None, 44, 170},
        {"sector text, lower case, CR LF, blank lines after", sectorTextOf(lower(mctRead), {9}, "\r\n") + "\r\n\r\n",
         DumpFormat::SectorText, DumpError::None, 44, 170},
        {"sector text after a comment line",
         "# badge of the front door\n" + sectorTextOf(keyBUnknown(card, "--"), {}, "\n"), DumpFormat::SectorText,
         DumpError::None, 48, 96},
        {"JSON with a sector and a block left out, unread marks in blocks",
         jsonOfLines(keyBUnknown(card, "--"), sector9AndBlock49, ""), DumpFormat::Json, DumpError::None, 44, 170},
        {"JSON of a whole card", jsonOfLines(card, {}, "  \"Card\": {\"UID\": \"00000000\", \"SAK\": \"08\"},\n"),
         DumpFormat::Json, DumpError::None, 64, 0},
        {"JSON of a Mini card",
         jsonOfLines(std::vector<std::string>(card.begin(), card.begin() + 20), {},
                     "  \"Card\": {\"UID\": \"1D357AE9\", \"ATQA\": \"0400\", \"SAK\": \"09\"},\n"),
         DumpFormat::Json, DumpError::NotClassic1K, 0, 0},
        {"device file, key B unknown", nfcOfLines(keyBUnknown(card, "??"), kNfcV4), DumpFormat::NfcDevice,
         DumpError::None, 48, 96},
        {"device file of data format 1, sector 5's keys not found",
         nfcOfLines(sector5Zeros, "Filetype: Flipper NFC device\nVersion: 2\nDevice type: Mifare Classic\n"
                                  "Mifare Classic type: 1K\nData format version: 1\n"
                                  "Key A map: 000000000000FFDF\nKey B map: 000000000000FFDF\n"),
         DumpFormat::NfcDevice, DumpError::None, 60, 64},
        {"device file of an Ultralight",
         "Filetype: Flipper NFC device\nVersion: 2\nDevice type: Mifare Ultralight 11\nPage 0: 04 10 23 A7\n",
         DumpFormat::NfcDevice, DumpError::NotClassic1K, 0, 0},
        {"key table", "|---|----------------|---|----------------|---|\n| 00 | FFFFFFFFFFFF | 1 | FFFFFFFFFFFF | 1 |\n",
         DumpFormat::Raw, DumpError::NotADump, 0, 0},
        {"key file of 32 keys", std::string(192, '\xFF'), DumpFormat::Raw, DumpError::WrongSize, 0, 0},
        {"4K card", std::string(4096, '\x00'), DumpFormat::Raw, DumpError::WrongSize, 0, 0},
    };
    for (const Case &c : cases) {
        const DumpReadResult r = read(c.content);
        EXPECT_EQ(r.format, c.format) << c.what;
        EXPECT_EQ(r.error, c.error) << c.what;
        if (c.error != DumpError::None) {
            EXPECT_FALSE(r.dump) << c.what;
            continue;
        }
        ASSERT_TRUE(r.dump) << c.what;
        int blocks = 0, unread = 0;
        for (int n = 0; n < 64; ++n) {
            blocks += r.dump->blockKnown(n);
            for (bool k : r.dump->known[static_cast<size_t>(n)])
                unread += !k;
        }
        EXPECT_EQ(blocks, c.blocksRead) << c.what;
        EXPECT_EQ(unread, c.unreadBytes) << c.what;
        // The last trailer's key A starts with 0xDF and is read in each accepted case, so this
        // shows that the lines landed at their block numbers to the very end.
        EXPECT_EQ(r.dump->blocks[63][0], 0xA0 + 63) << c.what;
        for (DumpFormat f : kDumpFormats) {
            const DumpReadResult back = ReadDump(WriteDump(*r.dump, f));
            ASSERT_TRUE(back.dump) << c.what << " -> " << name(f);
            // A format without a mark writes zeros for unread bytes, so its file reads back as
            // complete even when the source was not. One with a mark gives a complete dump just
            // where nothing was unread.
            EXPECT_EQ(back.dump->complete(), !FormatMarksUnread(f) || c.unreadBytes == 0) << c.what << name(f);
            // What was read is what comes back.
            for (size_t n = 0; n < 64; ++n) {
                for (size_t i = 0; i < 16; ++i) {
                    // Unread bytes are left out of this comparison, because a format without marks
                    // turns them into known zeros. The stricter test of the whole dump follows for
                    // the formats that keep the marks.
                    if (r.dump->known[n][i]) {
                        ASSERT_EQ(back.dump->blocks[n][i], r.dump->blocks[n][i]) << c.what << name(f) << n;
                    }
                }
            }
            if (FormatMarksUnread(f)) {
                EXPECT_TRUE(*back.dump == *r.dump) << c.what << " -> " << name(f);
            }
        }
    }
}

TEST(DumpFormats, SectorTextCommentsAreSkippedAndLinesStillCounted)
{
    const std::string block = "00000000000000000000000000000000";
    const std::string file = "# read at the door\n\n+Sector: 1   # the badge sector\n" + block + "\n" + block +
                             " # all zeros\n#" + block + "\n" + block + "\nFFFFFFFFFFFFFF078069FFFFFFFFFFFF\n";
    const DumpReadResult r = read(file);
    ASSERT_TRUE(r.dump);
    EXPECT_EQ(r.format, DumpFormat::SectorText);
    EXPECT_TRUE(r.dump->blockKnown(7));
    EXPECT_FALSE(r.dump->sectorAnyKnown(0));

    const DumpReadResult bad = read("# one\r\n# two\r\n+Sector: 0\r\n" + block + "\r\nnot hex # at all\r\n");
    EXPECT_EQ(bad.error, DumpError::BadLine);
    // Two comments, a header and one block come first, so the faulty line is the fifth. The part
    // before its # is still checked.
    EXPECT_EQ(bad.line, 5);
}

// In data format 1 only the key maps tell what was read: a sector with neither key found is
// unread; key A is known only where found; key B also where a found key A could read it out.
TEST(DumpFormats, DeviceFileKeyMaps)
{
    const std::vector<std::string> card = peerCard();
    std::vector<std::string> lines = card;
    // Digit 12 is byte 6, so the access bytes of trailer 11 change from 87878769 to FF078069,
    // under which key B can be read with key A. The other sectors keep their key B secret, which
    // lets the cases compare both kinds.
    lines[11].replace(12, 8, "FF078069"); // sector 2: key B read with key A (transport)
    const auto file = [&](const char *keyA, const char *keyB, const char *dataFormat) {
        return "Filetype: Flipper NFC device\nVersion: 2\nDevice type: Mifare Classic\nMifare Classic type: 1K\n"
               "Data format version: " +
               std::string(dataFormat) + "\nKey A map: " + keyA + "\nKey B map: " + keyB + "\n" + nfcOfLines(lines, "");
    };
    struct Case {
        const char *keyA, *keyB, *dataFormat;
        int block;
        size_t byte;
        bool known;
    };
    // Bit n of a map, from the low end, stands for sector n: FFFE lacks the key of sector 0, FFFD
    // that of sector 1, FFFB that of sector 2. With key B of sector 2 missing, byte 10 of block 11
    // is known while key A was found, and unread once both maps say FFFB. The last case repeats
    // the maps of sector 1 under data format 2, where block 4 stays known because the maps no
    // longer decide.
    const Case cases[] = {
        {"FFFF", "FFFF", "1", 7, 0, true},    {"FFFE", "FFFF", "1", 3, 0, false},  // key A of sector 0 not found
        {"FFFE", "FFFF", "1", 3, 10, true},   {"FFFF", "FFFB", "1", 11, 10, true}, // key B read out with key A
        {"FFFF", "FFFD", "1", 7, 10, false}, // key B secret (87878769) and not found
        {"FFFB", "FFFB", "1", 11, 10, false}, {"FFFF", "FFFD", "1", 7, 0, true},
        {"FFFD", "FFFD", "1", 4, 0, false},                                      // sector 1 not read
        {"FFFD", "FFFD", "1", 7, 8, false},   {"FFFD", "FFFD", "2", 4, 0, true}, // format 2 marks unread bytes itself
    };
    for (const Case &c : cases) {
        const DumpReadResult r = read(file(c.keyA, c.keyB, c.dataFormat));
        ASSERT_TRUE(r.dump) << c.keyA << " " << c.keyB;
        EXPECT_EQ(r.dump->known[static_cast<size_t>(c.block)][c.byte], c.known)
            << c.keyA << " " << c.keyB << " " << c.dataFormat << " block " << c.block << " byte " << c.byte;
        // Block 60 is in sector 15, whose bit is set in all the maps used, so a missing key
        // elsewhere must not spread to it.
        EXPECT_TRUE(r.dump->blockKnown(60));
    }
    // G is no hex digit, so the map cannot be parsed and the whole file is refused, where guessing
    // a map could pass unread zeros off as data.
    EXPECT_EQ(read(file("FFFG", "FFFF", "1")).error, DumpError::BadLine);
}

} // namespace
