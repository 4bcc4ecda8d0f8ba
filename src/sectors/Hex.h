// Hexadecimal text as the sector page and the settings file use it. The two decoders differ on
// purpose: the settings decoder keeps its arithmetic for any character (stored keys written by
// older builds must keep decoding to the same text), the block decoder stops at the first pair
// that is not hexadecimal.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Two upper-case digits per byte, high four bits first: 2 × count characters.
std::string BytesToHex(const uint8_t *buffer, size_t count);

// c − 48 for "0" to "9", c − 55 for everything else (c taken as an unsigned 8-bit code): "A" to
// "F" give 10 to 15, any other character a value outside 0 to 15.
int HexDigitValue(char c);

// One byte per pair of characters, (16 × first + second) modulo 256; a last odd character is
// ignored.
std::vector<uint8_t> HexToBytes(std::string_view text);

// The 16 bytes of a block from a block field: pairs of hex digits in either case, first pair
// first; the first pair that is not two hex digits ends the decoding and the bytes after it stay
// zero. Text beyond 32 characters is ignored.
std::array<uint8_t, 16> DecodeBlockHex(std::string_view text);
