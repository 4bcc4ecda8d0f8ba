/*
 * Turns the content of a dump file into a CardDump, and a CardDump into one of five file formats.
 * ReadDump chooses a reader by how the content begins; the text readers pass their hex down to
 * parseByte, which sets a byte's value and its known flag together. A reader hands back either a
 * dump or the first error it meets, with the line or number at fault, so a half-filled dump does
 * not get out. The text writers share blockText, where the caller picks the mark for unread bytes,
 * and ZeroFilledSectors has to stay in step with those choices.
 */
#include "dumps/DumpFormats.h"

#include "sectors/AccessConditions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace {

constexpr char kNfcHeader[] = "Filetype: Flipper NFC device";
constexpr char kSectorHeader[] = "+Sector:";
constexpr char kJsonType[] = "mfc v2";
// The JSON reader accepts both types; writeJson writes only this one.
constexpr char kJsonTypeOld[] = "mfcard";
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The text is a view into the string given to splitLines, which must outlive the lines.
struct Line {
    std::string_view text; // trimmed
    int number;            // from 1
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Lines end with LF, CR LF or a lone CR, whichever tool or system wrote the file.
std::vector<Line> splitLines(std::string_view text)
{
    std::vector<Line> lines;
    int number = 1;
    size_t start = 0;
    // Runs one step past the end, so the last line is stored without needing a line end. "a\n"
    // therefore gives two lines, the second empty, and an empty text gives one line: the result is
    // never empty.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != '\r')
            continue;
        lines.push_back({trim(text.substr(start, i - start)), number++});
        // CR LF is taken as one line end; counted as two, it would double the line numbers in
        // error reports.
        if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 0x7F may have.
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    // substr stops at the end of a shorter string, so such a string simply compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

// One byte of a block as text: two hex digits, or the format's mark for an unread byte.
bool parseByte(std::string_view pair, std::string_view unreadMark, uint8_t &value, bool &known)
{
    if (pair.size() != 2)
        return false;
    // The mark is looked for before the digits, since its characters would fail as hex. An empty
    // mark means that the format has none, and then only hex digits pass.
    if (!unreadMark.empty() && pair == unreadMark) {
        value = 0;
        known = false;
        return true;
    }
    const int hi = hexValue(pair[0]), lo = hexValue(pair[1]);
    if (hi < 0 || lo < 0)
        return false;
    // "A5" gives 10 * 16 + 5 = 165.
    value = static_cast<uint8_t>(hi * 16 + lo);
    known = true;
    return true;
}

// 32 characters, two per byte with nothing between them.
bool parseBlockText(std::string_view text, std::string_view unreadMark, CardDump &dump, int block)
{
    if (text.size() != 2 * CardDump::kBlockSize)
        return false;
    // A bad byte in the middle leaves the bytes before it in the dump. The readers answer with a
    // failure then and drop the dump, so a new caller must not go on using it either.
    for (size_t i = 0; i < CardDump::kBlockSize; ++i) {
        auto &value = dump.blocks[static_cast<size_t>(block)][i];
        bool known = false;
        if (!parseByte(text.substr(2 * i, 2), unreadMark, value, known))
            return false;
        dump.known[static_cast<size_t>(block)][i] = known;
    }
    return true;
}

// Without a mark an unread byte comes out as "00" and can no longer be told from a real zero. With
// a one-character separator the text is 16 * 2 + 15 = 47 characters long, the length readNfcDevice
// asks for.
std::string blockText(const CardDump &dump, int block, const char *unreadMark, const char *separator = "")
{
    std::string out;
    for (size_t i = 0; i < CardDump::kBlockSize; ++i) {
        if (i > 0)
            out += separator;
        const uint8_t b = dump.blocks[static_cast<size_t>(block)][i];
        if (dump.known[static_cast<size_t>(block)][i]) {
            out += kHexDigits[b >> 4];
            out += kHexDigits[b & 15];
        } else {
            out += unreadMark ? unreadMark : "00";
        }
    }
    return out;
}

// Leaves the dump of the result unset, which is how ReadDump tells a failure from a success. A
// line of 0 means that no line can be named.
DumpReadResult failure(DumpFormat format, DumpError error, int line = 0, long long number = 0)
{
    DumpReadResult r;
    r.format = format;
    r.error = error;
    r.line = line;
    r.number = number;
    return r;
}

DumpReadResult success(DumpFormat format, const CardDump &dump)
{
    DumpReadResult r;
    r.format = format;
    r.dump = dump;
    return r;
}

// Takes digits only, so the result is never negative and callers need to check just the upper
// limit. Six digits at most keep it at 999999 or below, far from overflowing an int. Leading zeros
// are allowed: "007" gives 7.
bool parseNumber(std::string_view s, int &n)
{
    if (s.empty() || s.size() > 6)
        return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
    }
    return true;
}

// --- readers -------------------------------------------------------------------------------------

DumpReadResult readRaw(const QByteArray &content)
{
    // The length is not checked here: the content must hold 1024 bytes, which ReadDump makes sure
    // of before the call. The format cannot tell unread bytes from zeros, so every byte counts as
    // read.
    CardDump dump;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        CardDump::Block b;
        std::copy_n(content.constData() + n * CardDump::kBlockSize, CardDump::kBlockSize, b.begin());
        dump.setBlock(n, b);
    }
    return success(DumpFormat::Raw, dump);
}

DumpReadResult readEml(std::string_view text)
{
    CardDump dump;
    // Counts the lines that are not empty, and so is also the number of the block the next line
    // fills.
    int count = 0;
    for (const Line &l : splitLines(text)) {
        if (l.text.empty())
            continue;
        // The empty mark means that nothing but hex digits is accepted, so every byte read here is
        // known.
        if (count < CardDump::kBlocks && !parseBlockText(l.text, {}, dump, count))
            return failure(DumpFormat::Eml, DumpError::BadLine, l.number);
        // Lines past the 64th are checked for length only and counted on, so that the error can
        // give the full count: 256 lines of 32 characters end in WrongLineCount with 256.
        if (count >= CardDump::kBlocks && l.text.size() != 2 * CardDump::kBlockSize)
            return failure(DumpFormat::Eml, DumpError::BadLine, l.number);
        ++count;
    }
    if (count != CardDump::kBlocks)
        return failure(DumpFormat::Eml, DumpError::WrongLineCount, 0, count);
    return success(DumpFormat::Eml, dump);
}

DumpReadResult readSectorText(std::string_view text)
{
    CardDump dump;
    std::array<bool, CardDump::kSectors> seen{};
    // A blockInSector of 4 means that no sector is waiting for lines. That holds at the start too,
    // so the first header is accepted and a block line before it is not.
    int sector = -1, blockInSector = 4;
    for (const Line &l : splitLines(text)) {
        if (l.text.empty())
            continue;
        if (startsWith(l.text, kSectorHeader)) {
            // A new header may come only after all four lines of the sector before it.
            if (blockInSector != 4)
                return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
            int n;
            // sizeof counts the closing zero of the header text, hence the - 1.
            if (!parseNumber(trim(l.text.substr(sizeof kSectorHeader - 1)), n))
                return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
            if (n >= CardDump::kSectors)
                return failure(DumpFormat::SectorText, DumpError::NotClassic1K, l.number, n);
            // A second header for the same sector would silently overwrite the first one's blocks.
            if (seen[static_cast<size_t>(n)])
                return failure(DumpFormat::SectorText, DumpError::Duplicate, l.number, n);
            seen[static_cast<size_t>(n)] = true;
            sector = n;
            blockInSector = 0;
            continue;
        }
        // The block number comes from the header, not from the position in the file, so sectors
        // may stand in any order: the third line under sector 2 is block 2 * 4 + 2 = 10. Sectors
        // that are missing stay unread.
        if (sector < 0 || blockInSector == 4 || !parseBlockText(l.text, "--", dump, sector * 4 + blockInSector))
            return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
        ++blockInSector;
    }
    // The text ended inside a sector. The last line is named as the place; back() is valid because
    // splitLines returns at least one line.
    if (blockInSector != 4)
        return failure(DumpFormat::SectorText, DumpError::BadLine, splitLines(text).back().number);
    return success(DumpFormat::SectorText, dump);
}

DumpReadResult readNfcDevice(std::string_view text)
{
    CardDump dump;
    std::array<bool, CardDump::kBlocks> seen{};
    bool header = false;
    for (const Line &l : splitLines(text)) {
        // Comments and empty lines are passed over before the header as well, so the header is the
        // first line with content.
        if (l.text.empty() || l.text.front() == '#')
            continue;
        if (!header) {
            // ReadDump comes here for anything that begins with "Filetype:"; the whole line is
            // compared only now, so files of other types stop here.
            if (l.text != kNfcHeader)
                return failure(DumpFormat::NfcDevice, DumpError::NotADump, l.number);
            header = true;
            continue;
        }
        const size_t colon = l.text.find(':');
        if (colon == std::string_view::npos)
            return failure(DumpFormat::NfcDevice, DumpError::BadLine, l.number);
        const std::string_view key = trim(l.text.substr(0, colon));
        const std::string_view value = trim(l.text.substr(colon + 1));
        // The two type lines are checked when they are present; a file without them is still read.
        if (key == "Device type") {
            if (value != "Mifare Classic")
                return failure(DumpFormat::NfcDevice, DumpError::NotClassic1K, l.number);
        } else if (key == "Mifare Classic type") {
            if (value != "1K")
                return failure(DumpFormat::NfcDevice, DumpError::NotClassic1K, l.number);
        } else if (startsWith(key, "Block ")) {
            int n;
            // The 6 is the length of "Block ", so "Block 12" leaves "12".
            if (!parseNumber(key.substr(6), n))
                return failure(DumpFormat::NfcDevice, DumpError::BadLine, l.number);
            if (n >= CardDump::kBlocks)
                return failure(DumpFormat::NfcDevice, DumpError::NotClassic1K, l.number, n);
            if (seen[static_cast<size_t>(n)])
                return failure(DumpFormat::NfcDevice, DumpError::Duplicate, l.number, n);
            seen[static_cast<size_t>(n)] = true;
            // Sixteen bytes separated by single spaces.
            if (value.size() != 3 * CardDump::kBlockSize - 1)
                return failure(DumpFormat::NfcDevice, DumpError::BadLine, l.number);
            // Byte i takes the characters 3 * i and 3 * i + 1, with the space before it at 3 * i -
            // 1. The last byte, 15, ends at character 46, which fits the length of 47 checked
            // above.
            for (size_t i = 0; i < CardDump::kBlockSize; ++i) {
                bool known = false;
                if ((i > 0 && value[3 * i - 1] != ' ') ||
                    !parseByte(value.substr(3 * i, 2), "??", dump.blocks[static_cast<size_t>(n)][i], known))
                    return failure(DumpFormat::NfcDevice, DumpError::BadLine, l.number);
                dump.known[static_cast<size_t>(n)][i] = known;
            }
        }
        // Other keys (version, UID, ATQA, SAK, ...) say nothing the blocks do not.
    }
    // Reached without a header when the text holds only comments and empty lines.
    if (!header)
        return failure(DumpFormat::NfcDevice, DumpError::NotADump);
    return success(DumpFormat::NfcDevice, dump);
}

int lineOfOffset(std::string_view text, int offset)
{
    // Cuts the text off at the offset and takes the number of the last line left: with two LF
    // before the offset the answer is 3. A negative offset counts as 0, and one past the end takes
    // the whole text.
    const std::vector<Line> lines = splitLines(text.substr(0, static_cast<size_t>(std::max(0, offset))));
    return lines.empty() ? 1 : lines.back().number;
}

DumpReadResult readJson(std::string_view text, const QByteArray &content)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return failure(DumpFormat::Json, DumpError::BadJson, lineOfOffset(text, error.offset));
    const QJsonObject root = doc.object();
    // A missing FileType, or one that is not a string, becomes an empty string and so ends as
    // UnknownFileType.
    const QString type = root.value(QStringLiteral("FileType")).toString();
    if (type != QLatin1String(kJsonType) && type != QLatin1String(kJsonTypeOld))
        return failure(DumpFormat::Json, DumpError::UnknownFileType);
    const QJsonValue blocksValue = root.value(QStringLiteral("blocks"));
    if (!blocksValue.isObject())
        return failure(DumpFormat::Json, DumpError::BadJson);
    const QJsonObject blocks = blocksValue.toObject();
    CardDump dump;
    // Each key is a block number and may come in any order. Blocks without an entry stay unread,
    // which is what writeJson relies on when it leaves them out.
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        const std::string key = it.key().toStdString();
        int n;
        if (!parseNumber(key, n))
            return failure(DumpFormat::Json, DumpError::BadJson);
        if (n >= CardDump::kBlocks)
            return failure(DumpFormat::Json, DumpError::NotClassic1K, 0, n);
        const std::string hex = it.value().toString().toStdString();
        // Once parsed, a value no longer has a place in the text, so the error names the block
        // instead of a line. The "--" mark is understood here although writeJson does not write
        // it.
        if (!it.value().isString() || !parseBlockText(hex, "--", dump, n))
            return failure(DumpFormat::Json, DumpError::BadBlock, 0, n);
    }
    return success(DumpFormat::Json, dump);
}

// --- writers -------------------------------------------------------------------------------------

QByteArray writeRaw(const CardDump &dump)
{
    QByteArray out;
    out.reserve(CardDump::kBytes);
    for (int n = 0; n < CardDump::kBlocks; ++n)
        for (int i = 0; i < CardDump::kBlockSize; ++i) {
            const size_t b = static_cast<size_t>(n), k = static_cast<size_t>(i);
            // The flag decides, not the stored value: whatever lies under an unread byte is
            // written as zero.
            out.append(static_cast<char>(dump.known[b][k] ? dump.blocks[b][k] : 0));
        }
    return out;
}

QByteArray writeEml(const CardDump &dump)
{
    std::string out;
    // The line's position is the only block number this format has, so unread blocks are written
    // too, as zeros; leaving one out would shift all that follow.
    for (int n = 0; n < CardDump::kBlocks; ++n)
        out += blockText(dump, n, nullptr) + "\n";
    return QByteArray::fromStdString(out);
}

QByteArray writeSectorText(const CardDump &dump)
{
    std::string out;
    for (int s = 0; s < CardDump::kSectors; ++s) {
        // A sector left out reads back as unread. One with a single known byte is written with all
        // four lines, as readSectorText demands them.
        if (!dump.sectorAnyKnown(s))
            continue;
        out += std::string(kSectorHeader) + " " + std::to_string(s) + "\n";
        for (int j = 0; j < 4; ++j)
            out += blockText(dump, s * 4 + j, "--") + "\n";
    }
    return QByteArray::fromStdString(out);
}

QByteArray writeNfcDevice(const CardDump &dump)
{
    // Stands in when the serial bytes were not all read. readNfcDevice ignores the UID line, so
    // these zeros do not come back as known bytes.
    std::string uid = "00 00 00 00";
    if (const auto u = dump.uid()) {
        uid.clear();
        for (size_t i = 0; i < 4; ++i)
            uid += std::string(i ? " " : "") + kHexDigits[(*u)[i] >> 4] + kHexDigits[(*u)[i] & 15];
    }
    // ATQA and SAK are fixed text here, while writeJson takes them from block 0. The two question
    // marks at the end are split over two literals: in one piece they would form a trigraph with
    // the quote after them, which C++ before C++17 turns into another character.
    std::string out = std::string(kNfcHeader) +
                      "\n"
                      "Version: 4\n"
                      "# Device type can be ISO14443-3A, ISO14443-3B, ISO14443-4A, NTAG/Ultralight, Mifare Classic, "
                      "Mifare DESFire\n"
                      "Device type: Mifare Classic\n"
                      "# UID is common for all formats\n"
                      "UID: " +
                      uid +
                      "\n"
                      "# ISO14443-3A specific data\n"
                      "ATQA: 00 04\n"
                      "SAK: 08\n"
                      "# Mifare Classic specific data\n"
                      "Mifare Classic type: 1K\n"
                      "Data format version: 2\n"
                      "# Mifare Classic blocks, '?"
                      "?' means unknown data\n";
    // All 64 blocks are written, a wholly unread one as sixteen marks, so reading the file back
    // restores the known flags exactly.
    for (int n = 0; n < CardDump::kBlocks; ++n)
        out += "Block " + std::to_string(n) + ": " + blockText(dump, n, "??", " ") + "\n";
    return QByteArray::fromStdString(out);
}

const char *whoText(Who w)
{
    // There is no default label, so a compiler can warn when Who gains a value. Never leaves the
    // switch and takes the return below it.
    switch (w) {
    case Who::KeyA: return "A";
    case Who::KeyB: return "B";
    case Who::KeyAOrB: return "AB";
    case Who::Never: break;
    }
    return "never";
}

std::string jsonString(const std::string &s)
{
    return "\"" + s + "\""; // only hex digits and plain words are ever written
}

QByteArray writeJson(const CardDump &dump)
{
    // Put together as plain text, which keeps the sections in this order; QJsonObject would sort
    // its keys. The commas therefore have to be handled by hand.
    std::string out = "{\n  \"Created\": \"tl310\",\n  \"FileType\": \"mfc v2\",\n  \"Card\": {\n";
    if (dump.uid())
        out += "    \"UID\": " + jsonString(blockText(dump, 0, nullptr).substr(0, 8)) + ",\n";
    // The UID needs only the first four bytes, but these two fields are written only when block 0
    // is known as a whole. Byte k starts at character 2 * k: SAK is byte 5, at 10, and ATQA bytes
    // 6 and 7, from 12, in the order the card stores them.
    if (dump.blockKnown(0)) {
        const std::string hex = blockText(dump, 0, nullptr);
        out += "    \"ATQA\": " + jsonString(hex.substr(12, 4)) + ",\n";
        out += "    \"SAK\": " + jsonString(hex.substr(10, 2)) + ",\n";
    }
    // Takes away the comma after the last entry, which JSON does not allow, and keeps the line
    // break. With no entry the text ends in a brace and a line break, and nothing is removed.
    if (out.back() == '\n' && out[out.size() - 2] == ',')
        out.erase(out.size() - 2, 1);
    out += "  },\n  \"blocks\": {\n";
    bool first = true;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        // Leaving the block out is the only way this writer shows unread data. A partly read block
        // is written with "00" in the gaps, and ZeroFilledSectors reports its sector.
        if (!dump.blockAnyKnown(n))
            continue;
        // The comma goes before every entry but the first, since it is not known in advance which
        // block will be the last.
        out += std::string(first ? "" : ",\n") + "    " + jsonString(std::to_string(n)) + ": " +
               jsonString(blockText(dump, n, nullptr));
        first = false;
    }
    out += "\n  },\n  \"SectorKeys\": {\n";
    first = true;
    for (int s = 0; s < CardDump::kSectors; ++s) {
        const int t = s * 4 + 3;
        // A trailer with gaps is skipped, or its zeros would look like parts of real keys.
        if (!dump.blockKnown(t))
            continue;
        // In the hex text key A takes characters 0 to 11, the access bytes 12 to 17, the user byte
        // 18 and 19, and key B 20 to 31. AccessConditions below takes eight characters and so
        // includes the user byte.
        const std::string hex = blockText(dump, t, nullptr);
        const AccessBytes access = {dump.blocks[static_cast<size_t>(t)][6], dump.blocks[static_cast<size_t>(t)][7],
                                    dump.blocks[static_cast<size_t>(t)][8]};
        out += std::string(first ? "" : ",\n") + "    " + jsonString(std::to_string(s)) + ": {\n";
        out += "      \"KeyA\": " + jsonString(hex.substr(0, 12)) + ",\n";
        out += "      \"KeyB\": " + jsonString(hex.substr(20, 12)) + ",\n";
        out += "      \"AccessConditions\": " + jsonString(hex.substr(12, 8));
        // Access bytes that cannot be decoded leave out only the explanation; their hex is already
        // written. The comma that joins the two parts is therefore written inside this branch.
        if (const auto c = DecodeAccessBytes(access)) {
            out += ",\n      \"AccessConditionsText\": {\n";
            // Entries 0 to 2 of the decoded conditions belong to the data blocks and entry 3 to
            // the trailer. The names use card-wide numbers: in sector 1, j = 2 gives "block6".
            for (int j = 0; j < 3; ++j) {
                const DataBlockRights r = DataRightsOf((*c)[static_cast<size_t>(j)]);
                out +=
                    "        \"block" + std::to_string(s * 4 + j) + "\": " +
                    jsonString(std::string("read ") + whoText(r.read) + "; write " + whoText(r.write) + "; increment " +
                               whoText(r.increment) + "; decrement, transfer, restore " + whoText(r.decrement)) +
                    ",\n";
            }
            const TrailerRights r = TrailerRightsOf((*c)[3]);
            out += "        \"block" + std::to_string(t) + "\": " +
                   jsonString(std::string("key A write ") + whoText(r.keyAWrite) + "; access bits read " +
                              whoText(r.accessRead) + ", write " + whoText(r.accessWrite) + "; key B read " +
                              whoText(r.keyBRead) + ", write " + whoText(r.keyBWrite)) +
                   ",\n";
            out += "        \"UserData\": " + jsonString(hex.substr(18, 2)) + "\n      }";
        }
        out += "\n    }";
        first = false;
    }
    out += "\n  }\n}\n";
    return QByteArray::fromStdString(out);
}

bool looksBinary(std::string_view s)
{
    // Only control characters other than line ends and tabs count. Bytes from 0x80 up do not, so
    // text with accented letters is not taken for binary; without the cast they could be negative
    // and would count.
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && c != '\n' && c != '\r' && c != '\t';
    });
}

} // namespace

DumpReadResult ReadDump(const QByteArray &content)
{
    const long long size = content.size();
    if (size == 0)
        return failure(DumpFormat::Raw, DumpError::Empty);
    if (size > kMaxDumpFileSize)
        return failure(DumpFormat::Raw, DumpError::TooLarge, 0, size);

    // A view into content, not a copy. Dropping the byte order mark moves only this view: content
    // still begins with it, so readRaw counts those bytes as data.
    std::string_view text(content.constData(), static_cast<size_t>(size));
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    // Leading white space is skipped only to recognise the format. The readers are given text, not
    // head, so that their line numbers count from the start of the file.
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    const std::string_view head = text.substr(start);
    // 200 characters are plenty to recognise a first line of 32 hex digits, and they spare
    // splitting the whole file twice.
    const std::vector<Line> firstLines = splitLines(head.substr(0, 200));
    const std::string_view firstLine = firstLines.empty() ? std::string_view() : firstLines.front().text;

    std::optional<DumpReadResult> asText;
    // The test is shorter than the full header on purpose of the error: a file of another type
    // gets NotADump with its line from the reader.
    if (startsWith(head, "Filetype:"))
        asText = readNfcDevice(text);
    else if (startsWith(head, "{"))
        asText = readJson(text, content);
    else if (startsWith(head, kSectorHeader))
        asText = readSectorText(text);
    else if (firstLine.size() == 2 * CardDump::kBlockSize &&
             std::all_of(firstLine.begin(), firstLine.end(), [](char c) { return hexValue(c) >= 0; }))
        asText = readEml(text);

    // A raw dump is 1024 bytes of anything, so a text that fails as text may still be one.
    if (asText && (asText->dump || size != CardDump::kBytes)) {
        // A file that holds no block at all is no dump of a card, whatever its header says.
        bool any = false;
        // Does not run when the reader failed; that failure is returned as it is below.
        for (int n = 0; asText->dump && n < CardDump::kBlocks; ++n)
            any = any || asText->dump->blockAnyKnown(n);
        if (asText->dump && !any)
            return failure(asText->format, DumpError::NoBlocks);
        return *asText;
    }
    if (size == CardDump::kBytes)
        return readRaw(content);
    // Only the error is chosen here: binary content is reported by its size, readable text as no
    // dump at all.
    if (looksBinary(text))
        return failure(DumpFormat::Raw, DumpError::WrongSize, 0, size);
    return failure(DumpFormat::Raw, DumpError::NotADump);
}

QByteArray WriteDump(const CardDump &dump, DumpFormat format)
{
    // Every format returns from its case; the empty array after the switch is for a value outside
    // the enumeration.
    switch (format) {
    case DumpFormat::Raw: return writeRaw(dump);
    case DumpFormat::Eml: return writeEml(dump);
    case DumpFormat::Json: return writeJson(dump);
    case DumpFormat::SectorText: return writeSectorText(dump);
    case DumpFormat::NfcDevice: return writeNfcDevice(dump);
    }
    return {};
}

bool FormatMarksUnread(DumpFormat format)
{
    // JSON counts as marking although it can do so only for whole blocks; ZeroFilledSectors covers
    // the single bytes it cannot mark.
    return format == DumpFormat::Json || format == DumpFormat::SectorText || format == DumpFormat::NfcDevice;
}

// Lists the sectors in which writing would turn unread bytes into zeros. If blocks 4 to 6 are
// known and block 7 is wholly unread, Raw and Eml give sector 1, while JSON gives nothing, because
// block 7 is simply left out.
std::vector<int> ZeroFilledSectors(const CardDump &dump, DumpFormat format)
{
    if (format == DumpFormat::SectorText || format == DumpFormat::NfcDevice)
        return {};
    if (format != DumpFormat::Json)
        return dump.incompleteSectors();
    // JSON leaves out a block nothing of which was read, but has no mark for single bytes.
    std::vector<int> sectors;
    for (int s = 0; s < CardDump::kSectors; ++s)
        for (int j = 0; j < 4; ++j) {
            const int n = s * 4 + j;
            // Partly read is the one case in which writeJson fills in zeros.
            if (dump.blockAnyKnown(n) && !dump.blockKnown(n)) {
                sectors.push_back(s);
                break;
            }
        }
    return sectors;
}
