// Whole-card files in the forms the usual card tools exchange, read and written:
//
//   Raw        1024 bytes, block 0 first (".mfd", ".bin", ".dump"); no mark for unread bytes
//   Eml        64 lines of 32 hex digits (".eml"); written with no mark for unread bytes, read
//              with "--" for one, as the sector text's tool exports it
//   Json       a JSON object with "FileType" "mfc v2" (older files "mfcard"), "blocks" keyed
//              by block number, "SectorKeys"; written with all 64 blocks and no mark for unread
//              bytes, read with a left-out block or "--" in a block as unread
//   SectorText "+Sector: N" followed by 4 lines of 32 hex digits, "--" for an unread byte; a
//              sector nothing of which was read is left out; "#" starts a comment
//   NfcDevice  "Filetype: Flipper NFC device" header, "Block N: XX XX ..." lines, "??" for an
//              unread byte (data format 1: the key maps say which sectors were read)
//
// The format of a file is told from its content, never from its name.
#pragma once

#include "dumps/CardDump.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

enum class DumpFormat { Raw, Eml, Json, SectorText, NfcDevice };
inline constexpr DumpFormat kDumpFormats[] = {DumpFormat::Raw, DumpFormat::Eml, DumpFormat::Json,
                                              DumpFormat::SectorText, DumpFormat::NfcDevice};

// Why a file was refused; `line` and `number` say where and what, where that applies.
enum class DumpError {
    None,
    Empty,
    TooLarge,        // number: the size in bytes
    NotADump,        // none of the formats
    WrongSize,       // a binary file that is not 1024 bytes; number: its size
    BadLine,         // line: the line that is not what the format has there
    WrongLineCount,  // number: how many block lines an ".eml" file has
    BadBlock,        // number: the block whose content is not 32 hex digits
    Duplicate,       // line; number: the block or sector given twice
    NotClassic1K,    // a file of another card (4K, Mini, Ultralight, ...); line, and number: a
                     // block or sector past the 1K card's, where that told
    BadJson,         // the text is not JSON, or lacks "blocks"; line where the parser stopped
    UnknownFileType, // a JSON dump of a kind other than a Mifare Classic one
    NoBlocks,        // the format is right but not one block is in the file
};

struct DumpReadResult {
    std::optional<CardDump> dump;
    DumpFormat format = DumpFormat::Raw;
    DumpError error = DumpError::None;
    int line = 0;
    long long number = 0;
};

// Files above this size are refused unread: no dump comes near it.
inline constexpr long long kMaxDumpFileSize = 1 << 20;

DumpReadResult ReadDump(const QByteArray &content);
QByteArray WriteDump(const CardDump &dump, DumpFormat format);

// Whether the format can say that a byte was not read. For the others, WriteDump writes zeros.
bool FormatMarksUnread(DumpFormat format);
// The sectors a save in this format would fill with zeros (none for the formats that mark
// unread bytes, and none for a whole card).
std::vector<int> ZeroFilledSectors(const CardDump &dump, DumpFormat format);
