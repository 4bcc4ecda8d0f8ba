// How the simulated issuer lays a holder record out on a card. The real library keeps its layout
// to itself; this one is the simulator's own, chosen so that a sector read shows the record as
// hex and a sector clear erases it.
//
// The record lives in the information sector, the sector of the block named by the Block code
// (SetClientCode). Its blocks are the named block first, then the other data blocks of the sector
// in ascending order, except the sector's block 0, which is left alone unless it is the named
// block itself: block 0 is where the many-to-many group block goes (Block code and 252), and the
// manufacturer block in sector 0. So the named block 1 or 2 gives a record of two blocks, the
// named block 0 one of three.
//
// The named block (16 bytes, little-endian):
//   0-1   style code (0 to 65535)
//   2-3   money in tenths of a yuan (0 to 65535)
//   4-5   recharge times (0 to 65535)
//   6     bit 7: set in every record written, so that a cleared named block reads as no
//         record even while the other blocks still hold texts; bits 0-4: group position + 1
//         (0: no group entry; 1 to 16: byte position 0 to 15)
//   7     group id of that position (0 to 255)
//   8-12  R1 to R5, one byte each (0 to 255)
//   13-15 overdraft password, at most 6 characters from "0123456789.", one per half-byte
//         (digit d as d + 1, '.' as 11, 0 ends the text), first character in the high half
// The other blocks: the card number, a zero byte, the name, zero-filled. Card number and name
// keep what fits in the room there (16 bytes, or 32 with three blocks); a double-byte character
// is never cut in half.
//
// A named block without the mark of bit 7 (a blank card, a cleared information block) reads as
// an empty record: no texts, all values zero, style 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/simulator/MifareCard.h"

struct HolderRecord {
    std::string cardNo;
    std::string name;
    std::string overPwd;
    int32_t style = 0;
    int32_t money = 0;
    int32_t times = 0;
    int32_t groupPos = -1; // -1: no group entry
    int32_t groupId = 0;
    int32_t r[5] = {0, 0, 0, 0, 0};

    bool operator==(const HolderRecord &o) const;
};

// Card block numbers that hold the record of the given information block (the Block code's
// low six bits). Empty when that block cannot hold a record (a trailer or the manufacturer
// block).
std::vector<int> HolderRecordBlocks(int infoBlock);

// False when a value is outside the ranges above, or the password has a character that cannot
// be stored; texts that are too long are not an error (they are cut on encoding).
bool HolderRecordFits(const HolderRecord &record);

// blocks.size() must equal the number of record blocks (2 or 3).
std::vector<MifareCard::Block> EncodeHolderRecord(const HolderRecord &record, size_t blockCount);
HolderRecord DecodeHolderRecord(const std::vector<MifareCard::Block> &blocks);
