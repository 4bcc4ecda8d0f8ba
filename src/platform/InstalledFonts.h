// Which font families the system has, asked of the font configuration directly.
#pragma once

#include <QString>

// The family name of the installed font named `family` in any of the languages the font gives its
// names in ("WenQuanYi Zen Hei", "wenquanyi zen hei" and "文泉驿正黑" alike; blanks and case aside,
// and a foundry in brackets after the name, as Qt lists a family several foundries make), as the
// font configuration gives it first; an empty text where no font has that name. A window face
// named so is the face Qt's fallbacks name too: one font engine serves both.
// QFontDatabase::hasFamily answers whether there is one, but resolves the name through every
// substitution rule of the font configuration first: milliseconds a name at start-up.
QString InstalledFamilyName(const QString &family);

// The font configuration is read from its files at every start, which takes milliseconds that the
// window would otherwise wait at its first font. StartReadingFontConfig, called first in main,
// reads it on a thread of its own while Qt starts up; InstalledFamilyName, the window's first
// question about fonts, waits for that read, as AwaitFontConfig does. Where no thread can be
// started, or a second time, it does nothing, and the first question reads the configuration.
void StartReadingFontConfig();
void AwaitFontConfig();
