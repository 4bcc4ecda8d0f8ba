/*
 * Replaces the installed code-page provider from construction to destruction, resolving code page
 * 0 to the pretended system one and handing whatever is not listed as missing to the real
 * converters.
 */
#include "support/FakeCodePages.h"

#include <utility>

FakeCodePages::FakeCodePages(unsigned systemCodePage, std::set<unsigned> missing)
    : system_(systemCodePage), missing_(std::move(missing)), real_(systemCodePages()), previous_(&codePages())
{
    setCodePages(this);
}

FakeCodePages::~FakeCodePages()
{
    // Fakes that overlap must end in reverse order, because each puts back the provider it found.
    setCodePages(previous_ == &real_ ? nullptr : previous_);
}

bool FakeCodePages::isValidCodePage(unsigned cp) const
{
    return missing_.count(cp) == 0 && real_.isValidCodePage(cp);
}

bool FakeCodePages::isLeadByte(unsigned cp, uint8_t b) const
{
    cp = resolve(cp);
    return isValidCodePage(cp) && real_.isLeadByte(cp, b);
}

std::u16string FakeCodePages::toWide(const std::string &bytes, unsigned cp) const
{
    cp = resolve(cp);
    // Noted before the validity check, so a request for a missing code page is recorded although
    // it yields an empty string.
    decoded.push_back(cp);
    return isValidCodePage(cp) ? real_.toWide(bytes, cp) : std::u16string();
}

std::string FakeCodePages::fromWide(const std::u16string &text, unsigned cp, char defaultChar) const
{
    cp = resolve(cp);
    encoded.push_back(cp);
    return isValidCodePage(cp) ? real_.fromWide(text, cp, defaultChar) : std::string();
}
