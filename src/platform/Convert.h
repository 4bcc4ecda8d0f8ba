// Text-to-number conversions as operators know them from the window: leading blanks allowed,
// an optional sign, decimal or hexadecimal after "$" or "0x". A text that does not convert
// raises the program's invalid-number error, quoting the text.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

std::optional<int64_t> TryStrToInt64(const QString &text);
std::optional<int32_t> TryStrToInt(const QString &text);
std::optional<double> TryStrToFloat(const QString &text);

int32_t StrToInt(const QString &text);
int64_t StrToInt64(const QString &text);
double StrToFloat(const QString &text);
// The text read as hexadecimal digits (no prefix).
int32_t HexStrToInt(const QString &text);
// Integer value, or `def` when the text does not convert.
int32_t StrToIntDef(const QString &text, int32_t def);

// printf-style formatting of the program's texts (all of them are UTF-8).
QString Format(const char *fmt, ...);
