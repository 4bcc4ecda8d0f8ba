// The frames of the tests' stand-in hosts: a 32-bit little-endian length, then the body.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<uint8_t> frame(const std::string &body)
{
    std::vector<uint8_t> f(4 + body.size());
    const uint32_t n = static_cast<uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        f[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
    std::copy(body.begin(), body.end(), f.begin() + 4);
    return f;
}

inline std::string bodyOf(const std::vector<uint8_t> &f)
{
    return std::string(f.begin() + 4, f.end());
}
