/*
 * Packs a holder record into the data blocks of one card sector and unpacks it again. A caller
 * gets the block list, checks the values and then encodes, since the encoder narrows numbers to
 * their field width without testing them. The first block of the list takes the numbers and the
 * password and the rest form one run of text, so writing and reading must use the same block
 * order. No function here touches a card or keeps state.
 */
#include "device/simulator/HolderRecord.h"

#include <algorithm>

namespace {

constexpr size_t kPwdMax = 6;
constexpr uint8_t kWritten = 0x80;
constexpr uint8_t kGroupMask = 0x1F;

// Returns -1 for a character without a code, so the result has to be tested before it goes into a
// half-byte; zero stays free because it ends the text.
int pwdNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 1;
    if (c == '.')
        return 11;
    return -1;
}

char pwdChar(int nibble)
{
    if (nibble >= 1 && nibble <= 10)
        return static_cast<char>('0' + nibble - 1);
    return nibble == 11 ? '.' : '\0';
}

void putU16(MifareCard::Block &b, size_t at, int32_t v)
{
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

int32_t getU16(const MifareCard::Block &b, size_t at) { return b[at] | (b[at + 1] << 8); }

bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// Longest prefix of at most `room` bytes that does not end inside a double-byte character of
// the Chinese code pages (lead byte 0x81 and up, then one trail byte).
size_t fitText(const std::string &s, size_t room)
{
    size_t i = 0;
    while (i < s.size()) {
        // A lead byte that is the last byte of the string counts as a single byte, so the index
        // cannot run past the end.
        size_t len = static_cast<unsigned char>(s[i]) >= 0x81 && i + 1 < s.size() ? 2 : 1;
        if (i + len > room)
            break;
        i += len;
    }
    return i;
}

} // namespace

bool HolderRecord::operator==(const HolderRecord &o) const
{
    return cardNo == o.cardNo && name == o.name && overPwd == o.overPwd && style == o.style && money == o.money &&
           times == o.times && groupPos == o.groupPos && groupId == o.groupId && std::equal(r, r + 5, o.r);
}

std::vector<int> HolderRecordBlocks(int infoBlock)
{
    if (infoBlock <= 0 || infoBlock >= MifareCard::kBlockCount || MifareCard::isTrailer(infoBlock))
        return {};
    // Block 6 gives base 4 and the list 6, 5; block 4 gives 4, 5, 6.
    int base = infoBlock - infoBlock % 4;
    std::vector<int> blocks{infoBlock};
    for (int b = base + 1; b <= base + 2; ++b)
        if (b != infoBlock)
            blocks.push_back(b);
    return blocks;
}

bool HolderRecordFits(const HolderRecord &rec)
{
    if (!inRange(rec.style, 0, 0xFFFF) || !inRange(rec.money, 0, 0xFFFF) || !inRange(rec.times, 0, 0xFFFF))
        return false;
    // The group id is tested only with a position, because without one the encoder does not store
    // it.
    if (!inRange(rec.groupPos, -1, 15) || (rec.groupPos >= 0 && !inRange(rec.groupId, 0, 0xFF)))
        return false;
    for (int32_t v : rec.r)
        if (!inRange(v, 0, 0xFF))
            return false;
    if (rec.overPwd.size() > kPwdMax)
        return false;
    return std::all_of(rec.overPwd.begin(), rec.overPwd.end(), [](char c) { return pwdNibble(c) > 0; });
}

std::vector<MifareCard::Block> EncodeHolderRecord(const HolderRecord &rec, size_t blockCount)
{
    std::vector<MifareCard::Block> blocks(blockCount, MifareCard::Block{});
    if (blockCount == 0)
        return blocks;
    MifareCard::Block &p = blocks[0];
    putU16(p, 0, rec.style);
    putU16(p, 2, rec.money);
    putU16(p, 4, rec.times);
    p[6] = kWritten;
    if (rec.groupPos >= 0) {
        // Position 15 becomes 16, so byte 6 ends up as 0x90.
        p[6] |= static_cast<uint8_t>(rec.groupPos + 1);
        p[7] = static_cast<uint8_t>(rec.groupId);
    }
    for (size_t i = 0; i < 5; ++i)
        p[8 + i] = static_cast<uint8_t>(rec.r[i]);
    for (size_t i = 0; i < kPwdMax && i < rec.overPwd.size(); ++i) {
        uint8_t n = static_cast<uint8_t>(pwdNibble(rec.overPwd[i]));
        // The password 12.5 has the codes 2, 3, 11, 6 and is stored as 0x23, 0xB6, 0x00.
        p[13 + i / 2] |= static_cast<uint8_t>(i % 2 == 0 ? n << 4 : n);
    }

    std::string text;
    const size_t room = (blockCount - 1) * MifareCard::kBlockSize;
    size_t cardLen = fitText(rec.cardNo, room);
    text = rec.cardNo.substr(0, cardLen);
    // A card number that fills the room leaves no space for the zero byte, and the name is
    // dropped.
    if (text.size() < room) {
        text.push_back('\0');
        text += rec.name.substr(0, fitText(rec.name, room - text.size()));
    }
    for (size_t i = 0; i < text.size(); ++i)
        blocks[1 + i / MifareCard::kBlockSize][i % MifareCard::kBlockSize] = static_cast<uint8_t>(text[i]);
    return blocks;
}

HolderRecord DecodeHolderRecord(const std::vector<MifareCard::Block> &blocks)
{
    HolderRecord rec;
    if (blocks.empty())
        return rec;
    const MifareCard::Block &p = blocks[0];
    if (!(p[6] & kWritten))
        return rec;
    rec.style = getU16(p, 0);
    rec.money = getU16(p, 2);
    rec.times = getU16(p, 4);
    const int group = p[6] & kGroupMask;
    // Values 17 to 31 fit in the mask but name no position, so they read as no entry.
    if (group >= 1 && group <= 16) {
        rec.groupPos = group - 1;
        rec.groupId = p[7];
    }
    for (size_t i = 0; i < 5; ++i)
        rec.r[i] = p[8 + i];
    for (size_t i = 0; i < kPwdMax; ++i) {
        uint8_t byte = p[13 + i / 2];
        char c = pwdChar(i % 2 == 0 ? byte >> 4 : byte & 0x0F);
        // The unused codes 12 to 15 end the password just as zero does.
        if (!c)
            break;
        rec.overPwd.push_back(c);
    }

    std::string text;
    for (size_t i = 1; i < blocks.size(); ++i)
        text.append(blocks[i].begin(), blocks[i].end());
    size_t zero = text.find('\0');
    // Without a zero byte find returns npos, and the whole text is the card number.
    rec.cardNo = text.substr(0, zero);
    if (zero != std::string::npos) {
        std::string rest = text.substr(zero + 1);
        rec.name = rest.substr(0, rest.find('\0'));
    }
    return rec;
}
