#include "cards/GB2Big5.h"

#include "cards/CodePage.h"

#include <array>

extern const unsigned char tl310CodePageCHS[];
extern const std::size_t tl310CodePageCHSSize;
extern const unsigned char tl310CodePageCHT[];
extern const std::size_t tl310CodePageCHTSize;
extern const unsigned char tl310CodePageGBORDER[];
extern const std::size_t tl310CodePageGBORDERSize;
extern const unsigned char tl310CodePageBIG5ORDER[];
extern const std::size_t tl310CodePageBIG5ORDERSize;

namespace {

constexpr char16_t kFirstHan = 0x4E00;
constexpr char16_t kLastHan = 0x9FA5;
constexpr size_t kHanCount = kLastHan - kFirstHan + 1; // 20902
constexpr size_t kGBCount = 87 * 94;                   // rows A1-F7
constexpr size_t kBig5Count = 94 * 157;                // rows A1-FE

// A table is used only when it is exactly what the converters index into; anything else would let
// an index run past the data, so such a table is treated as having no entries.
CodePageTable checked(const unsigned char *data, size_t size, bool withHeader, size_t entries)
{
    const size_t header = withHeader ? 2 : 0;
    if (size != header + 2 * entries)
        return {};
    if (withHeader && !(data[0] == 0xFF && data[1] == 0xFE))
        return {};
    return CodePageTable(data, size, header);
}

std::u16string mapHan(const std::u16string &text, const CodePageTable &table)
{
    std::u16string out(text);
    for (char16_t &c : out) {
        if (c >= kFirstHan && c <= kLastHan) {
            const size_t i = static_cast<size_t>(c - kFirstHan);
            if (i < table.count())
                c = static_cast<char16_t>(table.entry(i));
        }
    }
    return out;
}

// The lead-byte half of a pair test, asked once per byte value and conversion. Where the system
// lacks the code page it cannot answer, so the code page's own definition stands in: both Chinese
// pages take 0x81-0xFE as lead bytes. Asking the missing page would fail every pair and leave the
// text unconverted in exactly the case the tables exist for.
class LeadBytes {
  public:
    explicit LeadBytes(unsigned codePage)
        : codePage_(codePage), provider_(codePages()), system_(provider_.isValidCodePage(codePage))
    {
        known_.fill(-1);
    }

    bool operator()(uint8_t b)
    {
        if (known_[b] < 0) {
            const bool lead = system_ ? provider_.isLeadByte(codePage_, b) : (b >= 0x81 && b <= 0xFE);
            known_[b] = lead ? 1 : 0;
        }
        return known_[b] == 1;
    }

  private:
    unsigned codePage_;
    const CodePageProvider &provider_;
    bool system_;
    std::array<int8_t, 256> known_;
};

struct PairRules {
    unsigned codePage;
    bool (*test)(LeadBytes &lead, uint8_t h, uint8_t l);
    // Negative when the first byte lies before the table's first row.
    long (*index)(uint8_t h, uint8_t l);
};

std::string convertPairs(const std::string &bytes, const CodePageTable &table, const PairRules &rules)
{
    LeadBytes lead(rules.codePage);
    std::string out(bytes.size(), '\0');
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t h = static_cast<uint8_t>(bytes[i]);
        if (i + 1 == bytes.size()) {
            out[i] = static_cast<char>(h);
            break;
        }
        const uint8_t l = static_cast<uint8_t>(bytes[i + 1]);
        if (rules.test(lead, h, l)) {
            const long k = rules.index(h, l);
            if (k >= 0 && static_cast<size_t>(k) < table.count()) {
                const uint16_t pair = table.entry(static_cast<size_t>(k));
                out[i] = static_cast<char>(pair >> 8);
                out[i + 1] = static_cast<char>(pair & 0xFF);
                i += 2;
                continue;
            }
        }
        // No pair here: this byte goes through and the next one may start a pair.
        out[i] = static_cast<char>(h);
        ++i;
    }
    return out;
}

const PairRules kGB2312{
    936,
    [](LeadBytes &lead, uint8_t h, uint8_t l) { return lead(h) && h >= 0xA1 && h <= 0xF7 && l >= 0xA1 && l <= 0xFE; },
    [](uint8_t h, uint8_t l) { return (static_cast<long>(h) - 0xA1) * 94 + (static_cast<long>(l) - 0xA1); },
};

const PairRules kBig5{
    950,
    [](LeadBytes &lead, uint8_t h, uint8_t l) {
        return lead(h) && h >= 0x81 && h <= 0xFE && ((l >= 0x40 && l <= 0x7E) || (l >= 0xA1 && l <= 0xFE));
    },
    [](uint8_t h, uint8_t l) {
        const long row = (static_cast<long>(h) - 0xA1) * 157;
        return l <= 0x7E ? row + (l - 0x40) : row + (l - 0x62);
    },
};

} // namespace

CodePageTable::CodePageTable(const uint8_t *data, size_t size, size_t headerSize)
    : data_(data), size_(size), entries_(data + headerSize), count_((size - headerSize) / 2)
{
}

const CodePageTable &codePageTable(const std::string &name)
{
    // Built on first use and kept to the end; each only points into the program image.
    static const CodePageTable chs = checked(tl310CodePageCHS, tl310CodePageCHSSize, true, kHanCount);
    static const CodePageTable cht = checked(tl310CodePageCHT, tl310CodePageCHTSize, true, kHanCount);
    static const CodePageTable gbOrder = checked(tl310CodePageGBORDER, tl310CodePageGBORDERSize, false, kGBCount);
    static const CodePageTable big5Order =
        checked(tl310CodePageBIG5ORDER, tl310CodePageBIG5ORDERSize, false, kBig5Count);
    static const CodePageTable none;
    if (name == "CHS")
        return chs;
    if (name == "CHT")
        return cht;
    if (name == "GBORDER")
        return gbOrder;
    if (name == "BIG5ORDER")
        return big5Order;
    return none;
}

std::u16string CodePageToWide(const std::string &bytes, unsigned codePage)
{
    return codePages().toWide(bytes, codePage);
}

std::string WideToCodePage(const std::u16string &text, unsigned codePage, char defaultChar)
{
    if (text.empty())
        return {};
    std::string out = codePages().fromWide(text, codePage, defaultChar);
    // The conversion writes into room for 2 × length + 1 bytes; what would not fit is a failure.
    if (out.size() > 2 * text.size() + 1)
        return {};
    return out;
}

std::u16string ToSimplified(const std::u16string &text)
{
    return mapHan(text, codePageTable("CHS"));
}

std::u16string ToTraditional(const std::u16string &text)
{
    return mapHan(text, codePageTable("CHT"));
}

std::string GBToBig5(const std::string &bytes)
{
    const CodePageProvider &cp = codePages();
    if (cp.isValidCodePage(936) && cp.isValidCodePage(950))
        return WideToCodePage(ToTraditional(CodePageToWide(bytes, 936)), 950, '?');
    return GBToBig5ByTable(bytes);
}

std::string GBToBig5ByTable(const std::string &bytes)
{
    return convertPairs(bytes, codePageTable("GBORDER"), kGB2312);
}

std::string Big5ToGBByTable(const std::string &bytes)
{
    return convertPairs(bytes, codePageTable("BIG5ORDER"), kBig5);
}
