// Holder names on their way to and from the card. The card always holds GB2312 with simplified
// characters, whatever code page the issuing machine runs.
#pragma once

#include <string>

// The name as GB2312 bytes for the card.
std::string CardNameToLocal(const std::u16string &name);
// GB2312 bytes read from a card, as 8-bit text in the system's code page for display.
std::string CardNameFromLocal(const std::string &bytes);
