#include "sectors/BlockCode.h"

#include <algorithm>

namespace {

int32_t keyFlag(int keyItem)
{
    return keyItem >= 1 ? kKeyBFlag : 0;
}

bool isS50(int cardTypeItem)
{
    return cardTypeItem == -1 || cardTypeItem == kCardTypeS50;
}

} // namespace

int32_t BlockCodeFor(int cardTypeItem, int sectorItem, int keyItem)
{
    // Stays 0 for any other card type; an unselected sector (-1) also comes to 0 in both branches.
    int32_t code = 0;
    if (isS50(cardTypeItem))
        code = BlockNumber(S50ItemSector(sectorItem), S50ItemBlock(sectorItem));
    else if (cardTypeItem == kCardTypeLine)
        code = 2 * (sectorItem + 1);
    return code | keyFlag(keyItem);
}

bool NamesInfoBlock(int32_t code)
{
    if (code < 0 || code > (kBlockMask | kKeyBFlag))
        return false;
    const int32_t block = code & kBlockMask;
    return block != 0 && block % kBlocksPerSector != kBlocksPerSector - 1;
}

int SectorItemForCode(int32_t code)
{
    // Item 5 is sector 2, block 0, hence code 8; back again, 8 / 4 * 3 + 0 - 1 = 5.
    const int32_t m = code & kBlockMask;
    return (m / kBlocksPerSector) * 3 + (m % kBlocksPerSector) - 1;
}

int KeyItemForCode(int32_t code)
{
    return (code & kKeyBFlag) ? 1 : 0;
}

int32_t KeyBlockCodeFor(int cardTypeItem, int sectorItem, int keyItem, int32_t sessionCode)
{
    int32_t code;
    // SectorOfCode masks off the session's key flag: 72 means block 8, sector 2, trailer 11.
    if (sectorItem < 0)
        code = TrailerBlock(SectorOfCode(sessionCode));
    else if (cardTypeItem == kCardTypeLine)
        code = 2 * (sectorItem + 1);
    else
        code = TrailerBlock(S50ItemSector(sectorItem));
    return code | keyFlag(keyItem);
}

bool IsKeyText(std::string_view text)
{
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
    return text.size() == 12 && std::all_of(text.begin(), text.end(), hex);
}

std::string TrailerText(std::string_view keyA, std::string_view keyB)
{
    std::string t;
    t.reserve(keyA.size() + 8 + keyB.size());
    t.append(keyA).append(kTrailerAccess).append(keyB);
    return t;
}
