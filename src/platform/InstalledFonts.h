// Which font families the system has, asked of the font configuration directly.
#pragma once

#include <QString>

// Whether a font of `family` is installed, under that name in any of the languages the font
// gives its names in ("WenQuanYi Zen Hei" and "文泉驿正黑" alike), case and blanks aside; a
// foundry in brackets after the name, as Qt lists a family several foundries make, aside too.
// QFontDatabase::hasFamily answers the same, but resolves the name through every substitution
// rule of the font configuration first: milliseconds a name at start-up.
bool FontFamilyInstalled(const QString &family);

// The installed font's family name as the font configuration gives it first ("WenQuanYi Zen Hei"
// for "wenquanyi zen hei" or "文泉驿正黑"), or an empty text where no font has that name. A window
// face named so is the face Qt's fallbacks name too: one font engine serves both.
QString InstalledFamilyName(const QString &family);
