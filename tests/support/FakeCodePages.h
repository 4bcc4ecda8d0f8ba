// A code-page provider for tests: pretends the system runs a chosen code page and lacks chosen
// code pages, and converts everything else with the operating system's converters. It installs
// itself for its lifetime and records which code pages were asked to convert.
#pragma once

#include "cards/CodePage.h"

#include <set>
#include <vector>

class FakeCodePages : public CodePageProvider {
  public:
    explicit FakeCodePages(unsigned systemCodePage, std::set<unsigned> missing = {});
    ~FakeCodePages() override;
    FakeCodePages(const FakeCodePages &) = delete;
    FakeCodePages &operator=(const FakeCodePages &) = delete;

    unsigned systemCodePage() const override { return system_; }
    bool isValidCodePage(unsigned cp) const override;
    // A missing code page has no lead bytes, as the Windows call answers for one.
    bool isLeadByte(unsigned cp, uint8_t b) const override;
    std::u16string toWide(const std::string &bytes, unsigned cp) const override;
    std::string fromWide(const std::u16string &text, unsigned cp, char defaultChar) const override;

    // Code pages (0 resolved to the system's) handed to toWide / fromWide, in call order.
    mutable std::vector<unsigned> decoded;
    mutable std::vector<unsigned> encoded;

  private:
    unsigned resolve(unsigned cp) const { return cp == 0 ? system_ : cp; }

    unsigned system_;
    std::set<unsigned> missing_;
    const CodePageProvider &real_;
    const CodePageProvider *previous_;
};
