// The reversible scrambling of the key fields in the settings file. It keeps the keys from being
// read at a glance; it is not encryption (the seed and the constants are in the program).
#pragma once

#include <QByteArray>
#include <cstdint>

// Files written with one set of these values are read back correctly only with the same set, so
// they never change. The multiplier is 1 modulo 4 and the addend odd, which gives the running key
// the full period of 65536.
inline constexpr uint16_t kScrambleSeed = 0x2C71;
inline constexpr uint16_t kScrambleMultiplier = 0x8E35;
inline constexpr uint16_t kScrambleAddend = 0x3B97;

// The text to store for an 8-bit text: two upper-case hex digits per character.
QByteArray ScramblePassword(const QByteArray &text, uint16_t seed);

// The 8-bit text back from a stored text. Stored text that is not hex digits decodes to some
// other text without complaint.
QByteArray UnscramblePassword(const QByteArray &stored, uint16_t seed);
