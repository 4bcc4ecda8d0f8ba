// Text in the system's 8-bit code page, as the device library and the settings file keep it.
// ASCII passes as it stands; other text goes through the code page, and where the code page
// cannot take it (or is missing) it is taken as Latin-1 rather than lost.
#pragma once

#include <QString>

#include <string>
#include <string_view>

std::string to8Bit(const QString &text);
QString from8Bit(std::string_view bytes);

// Through the code page only, for the texts written to cards: empty where the code page cannot
// take the text.
QByteArray toCodePage(const QString &text);
// Through the code page; bytes it cannot read come back as Latin-1, one character each, so that
// a text is still shown rather than lost.
QString fromCodePage(std::string_view bytes);
