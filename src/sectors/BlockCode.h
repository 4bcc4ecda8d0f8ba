// The Block code and the sector trailer: how the card-issuing page's choice of card type,
// information block and key becomes the numbers the issuer works with, and how a pair of key
// texts becomes a trailer.
//
// Block code: bits 0-5 the block on the card (S50: sector × 4 + block; Line: 2 or 4), bit 6 the
// key-B flag. Items are the indices of the page's drop-down lists, -1 when nothing is selected.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kKeyBFlag = 64;
inline constexpr int32_t kBlockMask = 63;

// Card type list: "Mifare 1 S50卡", "Mifare Line卡".
inline constexpr int kCardTypeS50 = 0;
inline constexpr int kCardTypeLine = 1;

inline constexpr int kSectorCount = 16;
inline constexpr int kBlocksPerSector = 4;
// One S50 list item per data block, sector 0 block 0 (the manufacturer block) left out.
inline constexpr int kS50ItemCount = kSectorCount * 3 - 1;
inline constexpr int kLineItemCount = 2;

constexpr int32_t BlockNumber(int sector, int block)
{
    return sector * kBlocksPerSector + block;
}
constexpr int32_t TrailerBlock(int sector)
{
    return BlockNumber(sector, 3);
}
constexpr int SectorOfCode(int32_t code)
{
    return (code & kBlockMask) / kBlocksPerSector;
}

// Sector and block named by S50 list item k (0 to 46).
constexpr int S50ItemSector(int item)
{
    return (item + 1) / 3;
}
constexpr int S50ItemBlock(int item)
{
    return (item + 1) % 3;
}

// The Block code of a selection. No list item gives block 0.
int32_t BlockCodeFor(int cardTypeItem, int sectorItem, int keyItem);
// A code whose block is a data block other than block 0: the manufacturer's block and the
// trailers (keys and access conditions) are never written as information.
bool NamesInfoBlock(int32_t code);

// The selection a stored code restores, always with the S50 list: -1 (or a number past the
// list) when the code names no list item, as for 0 and for a trailer of the last sector.
int SectorItemForCode(int32_t code);
int KeyItemForCode(int32_t code);

// The trailer block written when keys change: the trailer of the selected item's sector (S50)
// or the item's own code (Line), with the key-B flag for key B. With no item selected the list
// says nothing, so the sector of `sessionCode` (the code applied to the issuer) decides; that
// is the block the card operations are working on, so its trailer is the one that guards it.
int32_t KeyBlockCodeFor(int cardTypeItem, int sectorItem, int keyItem, int32_t sessionCode);

// Exactly 12 hexadecimal digits, either case. Anything else in a trailer could leave a sector
// that no key opens again, so such a text never reaches the card.
bool IsKeyText(std::string_view text);

// Transport access conditions written with every trailer.
inline constexpr char kTrailerAccess[] = "FF078069";

// Key A, the access conditions, key B: 32 characters for two valid key texts.
std::string TrailerText(std::string_view keyA, std::string_view keyB);
