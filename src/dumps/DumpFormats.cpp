#include "dumps/DumpFormats.h"

#include "sectors/AccessConditions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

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

// The sector text's own tool skips "#" lines and a "# ..." after the content of a line.
std::string_view withoutComment(std::string_view line)
{
    return trim(line.substr(0, line.find('#')));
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
    int count = 0;
    for (const Line &l : splitLines(text)) {
        if (l.text.empty())
            continue;
        // The sector text's tool exports its unread bytes into the file as "--".
        if (count < CardDump::kBlocks && !parseBlockText(l.text, "--", dump, count))
            return failure(DumpFormat::Eml, DumpError::BadLine, l.number);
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
    int sector = -1, blockInSector = 4;
    for (const Line &line : splitLines(text)) {
        const Line l{withoutComment(line.text), line.number};
        if (l.text.empty())
            continue;
        if (startsWith(l.text, kSectorHeader)) {
            if (blockInSector != 4)
                return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
            int n;
            if (!parseNumber(trim(l.text.substr(sizeof kSectorHeader - 1)), n))
                return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
            if (n >= CardDump::kSectors)
                return failure(DumpFormat::SectorText, DumpError::NotClassic1K, l.number, n);
            if (seen[static_cast<size_t>(n)])
                return failure(DumpFormat::SectorText, DumpError::Duplicate, l.number, n);
            seen[static_cast<size_t>(n)] = true;
            sector = n;
            blockInSector = 0;
            continue;
        }
        if (sector < 0 || blockInSector == 4 || !parseBlockText(l.text, "--", dump, sector * 4 + blockInSector))
            return failure(DumpFormat::SectorText, DumpError::BadLine, l.number);
        ++blockInSector;
    }
    if (blockInSector != 4)
        return failure(DumpFormat::SectorText, DumpError::BadLine, splitLines(text).back().number);
    return success(DumpFormat::SectorText, dump);
}

// A key map: one bit per sector, sector 0 the lowest, set where the sector's key was found.
bool parseKeyMap(std::string_view s, uint64_t &map)
{
    if (s.empty() || s.size() > 16)
        return false;
    map = 0;
    for (char c : s) {
        const int v = hexValue(c);
        if (v < 0)
            return false;
        map = map << 4 | static_cast<uint64_t>(v);
    }
    return true;
}

// Files of data format 1 have no mark for unread bytes: a sector whose keys were not found is
// written as zeros, and only the key maps tell. Key A never leaves a card, so it is known only
// where it was found; key B where it was found or read out with a found key A.
void forgetByKeyMaps(CardDump &dump, uint64_t keyAMap, uint64_t keyBMap)
{
    for (int s = 0; s < CardDump::kSectors; ++s) {
        const bool a = (keyAMap >> s) & 1, b = (keyBMap >> s) & 1;
        const size_t t = static_cast<size_t>(s * 4 + 3);
        if (!a && !b) {
            for (int j = 0; j < 4; ++j)
                dump.forgetBlock(s * 4 + j);
            continue;
        }
        const auto &bytes = dump.blocks[t];
        const std::optional<AccessConditions> c = DecodeAccessBytes({bytes[6], bytes[7], bytes[8]});
        const bool keyBReadWithA = a && c && TrailerRightsOf((*c)[3]).keyBRead == Who::KeyA;
        for (size_t i = 0; i < 6; ++i) {
            if (!a) {
                dump.blocks[t][i] = 0;
                dump.known[t][i] = false;
            }
            if (!b && !keyBReadWithA) {
                dump.blocks[t][10 + i] = 0;
                dump.known[t][10 + i] = false;
            }
        }
    }
}

DumpReadResult readNfcDevice(std::string_view text)
{
    CardDump dump;
    std::array<bool, CardDump::kBlocks> seen{};
    bool header = false;
    bool dataFormat1 = false;
    std::optional<uint64_t> keyAMap, keyBMap;
    for (const Line &l : splitLines(text)) {
        if (l.text.empty() || l.text.front() == '#')
            continue;
        if (!header) {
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
        if (key == "Device type") {
            if (value != "Mifare Classic")
                return failure(DumpFormat::NfcDevice, DumpError::NotClassic1K, l.number);
        } else if (key == "Mifare Classic type") {
            if (value != "1K")
                return failure(DumpFormat::NfcDevice, DumpError::NotClassic1K, l.number);
        } else if (key == "Data format version") {
            dataFormat1 = value == "1";
        } else if (key == "Key A map" || key == "Key B map") {
            uint64_t map;
            if (!parseKeyMap(value, map))
                return failure(DumpFormat::NfcDevice, DumpError::BadLine, l.number);
            (key == "Key A map" ? keyAMap : keyBMap) = map;
        } else if (startsWith(key, "Block ")) {
            int n;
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
    if (!header)
        return failure(DumpFormat::NfcDevice, DumpError::NotADump);
    if (dataFormat1 && (keyAMap || keyBMap))
        forgetByKeyMaps(dump, keyAMap.value_or(0), keyBMap.value_or(0));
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
    const QString type = root.value(QStringLiteral("FileType")).toString();
    if (type != QLatin1String(kJsonType) && type != QLatin1String(kJsonTypeOld))
        return failure(DumpFormat::Json, DumpError::UnknownFileType);
    // A Mini card's dump has blocks 0 to 19 only and would pass for a 1K card with sectors 5 to 15
    // unread; its SAK tells.
    const QString sak = root.value(QStringLiteral("Card")).toObject().value(QStringLiteral("SAK")).toString();
    if (sak.compare(QLatin1String("09"), Qt::CaseInsensitive) == 0)
        return failure(DumpFormat::Json, DumpError::NotClassic1K);
    const QJsonValue blocksValue = root.value(QStringLiteral("blocks"));
    if (!blocksValue.isObject())
        return failure(DumpFormat::Json, DumpError::BadJson);
    const QJsonObject blocks = blocksValue.toObject();
    CardDump dump;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        const std::string key = it.key().toStdString();
        int n;
        if (!parseNumber(key, n))
            return failure(DumpFormat::Json, DumpError::BadJson);
        if (n >= CardDump::kBlocks)
            return failure(DumpFormat::Json, DumpError::NotClassic1K, 0, n);
        const std::string hex = it.value().toString().toStdString();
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

std::string hexByte(uint8_t b)
{
    return {kHexDigits[b >> 4], kHexDigits[b & 15]};
}

// Bytes of block 0 as hex, joined by `separator`; empty when any of them was not read.
std::string blockZeroBytes(const CardDump &dump, std::initializer_list<size_t> bytes, const char *separator)
{
    std::string out;
    for (size_t i : bytes) {
        if (!dump.known[0][i])
            return {};
        out += (out.empty() ? "" : separator) + hexByte(dump.blocks[0][i]);
    }
    return out;
}

// The device file needs UID, ATQA and SAK whatever was read. They come from block 0 (ATQA in the
// order the device file has it, most significant byte first); what was not read there is written
// as a 1K card's ATQA 00 04 and SAK 08, and a UID of zeros.
QByteArray writeNfcDevice(const CardDump &dump)
{
    std::string uid = blockZeroBytes(dump, {0, 1, 2, 3}, " ");
    std::string atqa = blockZeroBytes(dump, {7, 6}, " ");
    std::string sak = blockZeroBytes(dump, {5}, " ");
    std::string out = std::string(kNfcHeader) +
                      "\n"
                      "Version: 4\n"
                      "# Device type can be ISO14443-3A, ISO14443-3B, ISO14443-4A, NTAG/Ultralight, Mifare Classic, "
                      "Mifare DESFire\n"
                      "Device type: Mifare Classic\n"
                      "# UID is common for all formats\n"
                      "UID: " +
                      (uid.empty() ? "00 00 00 00" : uid) +
                      "\n"
                      "# ISO14443-3A specific data\n"
                      "ATQA: " +
                      (atqa.empty() ? "00 04" : atqa) +
                      "\n"
                      "SAK: " +
                      (sak.empty() ? "08" : sak) +
                      "\n"
                      "# Mifare Classic specific data\n"
                      "Mifare Classic type: 1K\n"
                      "Data format version: 2\n"
                      "# Mifare Classic blocks, '?"
                      "?' means unknown data\n";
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

// Every block is written, unread bytes as zeros (asked about first): the peers' loaders take
// the blocks from 0 in order and stop at the first one missing, or refuse a sector with one left
// out, and neither is known to take a mark for an unread byte.
QByteArray writeJson(const CardDump &dump)
{
    std::string out = "{\n  \"Created\": \"tl310\",\n  \"FileType\": \"mfc v2\",\n  \"Card\": {\n";
    const std::pair<const char *, std::string> card[] = {
        {"UID", blockZeroBytes(dump, {0, 1, 2, 3}, "")},
        {"ATQA", blockZeroBytes(dump, {6, 7}, "")},
        {"SAK", blockZeroBytes(dump, {5}, "")},
    };
    bool first = true;
    for (const auto &[key, value] : card) {
        if (value.empty())
            continue;
        out += std::string(first ? "" : ",\n") + "    " + jsonString(key) + ": " + jsonString(value);
        first = false;
    }
    out += std::string(first ? "" : "\n") + "  },\n  \"blocks\": {\n";
    for (int n = 0; n < CardDump::kBlocks; ++n)
        out += std::string(n ? ",\n" : "") + "    " + jsonString(std::to_string(n)) + ": " +
               jsonString(blockText(dump, n, nullptr));
    out += "\n  },\n  \"SectorKeys\": {\n";
    for (int s = 0; s < CardDump::kSectors; ++s) {
        const int t = s * 4 + 3;
        const std::string hex = blockText(dump, t, nullptr);
        const AccessBytes access = {dump.blocks[static_cast<size_t>(t)][6], dump.blocks[static_cast<size_t>(t)][7],
                                    dump.blocks[static_cast<size_t>(t)][8]};
        out += std::string(s ? ",\n" : "") + "    " + jsonString(std::to_string(s)) + ": {\n";
        out += "      \"KeyA\": " + jsonString(hex.substr(0, 12)) + ",\n";
        out += "      \"KeyB\": " + jsonString(hex.substr(20, 12)) + ",\n";
        out += "      \"AccessConditions\": " + jsonString(hex.substr(12, 8));
        if (const auto c = DecodeAccessBytes(access)) {
            out += ",\n      \"AccessConditionsText\": {\n";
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
    }
    out += "\n  }\n}\n";
    return QByteArray::fromStdString(out);
}

// Control characters, or bytes that are no UTF-8 text (a key file of FF bytes).
bool looksBinary(std::string_view s)
{
    const bool control = std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && c != '\n' && c != '\r' && c != '\t';
    });
    if (control)
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(QByteArrayView(s.data(), static_cast<qsizetype>(s.size())));
    return utf8.hasError();
}

} // namespace

DumpReadResult ReadDump(const QByteArray &content)
{
    const long long size = content.size();
    if (size == 0)
        return failure(DumpFormat::Raw, DumpError::Empty);
    if (size > kMaxDumpFileSize)
        return failure(DumpFormat::Raw, DumpError::TooLarge, 0, size);

    std::string_view text(content.constData(), static_cast<size_t>(size));
    if (startsWith(text, "\xEF\xBB\xBF"))
        text.remove_prefix(3);
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    const std::string_view head = text.substr(start);
    const std::vector<Line> firstLines = splitLines(head.substr(0, 200));
    const std::string_view firstLine = firstLines.empty() ? std::string_view() : firstLines.front().text;
    // The sector text may open with comment lines.
    std::string_view firstContent, rest = head;
    while (firstContent.empty() && !rest.empty()) {
        const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        firstContent = withoutComment(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }

    std::optional<DumpReadResult> asText;
    if (startsWith(head, "Filetype:"))
        asText = readNfcDevice(text);
    else if (startsWith(head, "{"))
        asText = readJson(text, content);
    else if (startsWith(firstContent, kSectorHeader))
        asText = readSectorText(text);
    else if (firstLine.size() == 2 * CardDump::kBlockSize &&
             std::all_of(firstLine.begin(), firstLine.end(), [](char c) { return hexValue(c) >= 0 || c == '-'; }))
        asText = readEml(text);

    // A raw dump is 1024 bytes of anything, so a text that fails as text may still be one.
    if (asText && (asText->dump || size != CardDump::kBytes)) {
        // A file that holds no block at all is no dump of a card, whatever its header says.
        bool any = false;
        for (int n = 0; asText->dump && n < CardDump::kBlocks; ++n)
            any = any || asText->dump->blockAnyKnown(n);
        if (asText->dump && !any)
            return failure(asText->format, DumpError::NoBlocks);
        return *asText;
    }
    if (size == CardDump::kBytes)
        return readRaw(content);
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
    return format == DumpFormat::SectorText || format == DumpFormat::NfcDevice;
}

std::vector<int> ZeroFilledSectors(const CardDump &dump, DumpFormat format)
{
    if (FormatMarksUnread(format))
        return {};
    return dump.incompleteSectors();
}
