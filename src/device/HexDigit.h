// Keys and sector trailers cross the device library as hex text; this is the one reading of its
// digits, for the simulated issuer and the sector page alike.
#pragma once

// The value of a hex digit of either case; -1 for a character that is none.
constexpr int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
