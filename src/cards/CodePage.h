// The operating system's 8-bit code pages, behind an interface so that tests can pretend a code
// page is missing or the system runs another one. Plain C++17: Win32 converters on Windows,
// iconv elsewhere.
#pragma once

#include <cstdint>
#include <string>

class CodePageProvider {
  public:
    virtual ~CodePageProvider() = default;
    // The system's 8-bit code page (GetACP). Without one from the system: 950 for traditional-
    // Chinese locales (zh_TW, zh_HK, zh_MO), 936 otherwise; TL310_CODEPAGE overrides.
    virtual unsigned systemCodePage() const = 0;
    virtual bool isValidCodePage(unsigned cp) const = 0;
    virtual bool isLeadByte(unsigned cp, uint8_t b) const = 0;
    // Code page 0 stands for the system code page. An empty result means the conversion failed.
    virtual std::u16string toWide(const std::string &bytes, unsigned cp) const = 0;
    // Characters the code page lacks become defaultChar. An empty result means failure.
    virtual std::string fromWide(const std::u16string &text, unsigned cp, char defaultChar) const = 0;
};

// The provider in use: the operating system's unless a test installed another.
const CodePageProvider &codePages();
// The operating system's provider, whatever is installed; test doubles delegate to it.
const CodePageProvider &systemCodePages();
// Installs a provider (nullptr goes back to the system's); the caller keeps ownership.
void setCodePages(const CodePageProvider *provider);

// The code page a system without one of its own runs, from the locale variables (any may be null).
unsigned codePageForLocale(const char *lcAll, const char *lcCtype, const char *lang);
