#include "cards/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <array>
#include <cerrno>
#include <iconv.h>
#include <map>
#include <mutex>
#endif

namespace {

const CodePageProvider *installed = nullptr;

// A number given in TL310_CODEPAGE, or 0 when the variable is unset or not a plain decimal number.
unsigned overriddenCodePage()
{
    const char *text = std::getenv("TL310_CODEPAGE");
    if (!text || !*text)
        return 0;
    unsigned long value = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return 0;
        value = value * 10 + static_cast<unsigned long>(*p - '0');
        if (value > 65535)
            return 0;
    }
    return static_cast<unsigned>(value);
}

} // namespace

unsigned codePageForLocale(const char *lcAll, const char *lcCtype, const char *lang)
{
    // POSIX order: the first of LC_ALL, LC_CTYPE, LANG that is set and non-empty names the locale.
    const char *locale = nullptr;
    for (const char *candidate : {lcAll, lcCtype, lang}) {
        if (candidate && *candidate) {
            locale = candidate;
            break;
        }
    }
    if (locale) {
        for (const char *traditional : {"zh_TW", "zh_HK", "zh_MO"}) {
            if (std::strncmp(locale, traditional, 5) == 0)
                return 950;
        }
    }
    return 936;
}

#ifdef _WIN32

namespace {

class WindowsCodePages final : public CodePageProvider {
  public:
    unsigned systemCodePage() const override
    {
        const unsigned forced = overriddenCodePage();
        if (forced != 0 && IsValidCodePage(forced))
            return forced;
        return GetACP();
    }

    bool isValidCodePage(unsigned cp) const override { return cp != 0 && IsValidCodePage(cp) != 0; }

    bool isLeadByte(unsigned cp, uint8_t b) const override { return IsDBCSLeadByteEx(resolve(cp), b) != 0; }

    std::u16string toWide(const std::string &bytes, unsigned cp) const override
    {
        if (bytes.empty() || bytes.size() > 0x7FFFFFFF)
            return {};
        const UINT page = resolve(cp);
        const int inLen = static_cast<int>(bytes.size());
        const int n = MultiByteToWideChar(page, 0, bytes.data(), inLen, nullptr, 0);
        if (n <= 0)
            return {};
        std::u16string out(static_cast<size_t>(n), u'\0');
        const int done = MultiByteToWideChar(page, 0, bytes.data(), inLen, reinterpret_cast<wchar_t *>(&out[0]), n);
        if (done <= 0)
            return {};
        out.resize(static_cast<size_t>(done));
        return out;
    }

    std::string fromWide(const std::u16string &text, unsigned cp, char defaultChar) const override
    {
        if (text.empty() || text.size() > 0x3FFFFFFF)
            return {};
        const UINT page = resolve(cp);
        const int inLen = static_cast<int>(text.size());
        const wchar_t *in = reinterpret_cast<const wchar_t *>(text.data());
        // UTF-7 and UTF-8 refuse a default character; every other page takes it.
        const bool takesDefault = page != CP_UTF7 && page != CP_UTF8;
        const char *def = takesDefault ? &defaultChar : nullptr;
        const int n = WideCharToMultiByte(page, 0, in, inLen, nullptr, 0, def, nullptr);
        if (n <= 0)
            return {};
        std::string out(static_cast<size_t>(n), '\0');
        const int done = WideCharToMultiByte(page, 0, in, inLen, &out[0], n, def, nullptr);
        if (done <= 0)
            return {};
        out.resize(static_cast<size_t>(done));
        return out;
    }

  private:
    UINT resolve(unsigned cp) const { return cp == 0 ? systemCodePage() : cp; }
};

} // namespace

#else

namespace {

// iconv names to try for a Windows code page number, best first. glibc's CP936 is GBK with the
// euro sign at 0x80, as on Windows; CP950 is its Big5.
std::vector<std::string> iconvNames(unsigned cp)
{
    switch (cp) {
    case 936: return {"CP936", "GBK"};
    case 950: return {"CP950", "BIG5"};
    case 65001: return {"UTF-8"};
    case 20127: return {"ASCII"};
    case 28591: return {"ISO-8859-1"};
    default: return {"CP" + std::to_string(cp)};
    }
}

class Converter {
  public:
    Converter(unsigned cp, bool toWide)
    {
        for (const std::string &name : iconvNames(cp)) {
            handle_ = toWide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
            if (handle_ != invalid())
                return;
        }
    }
    ~Converter()
    {
        if (ok())
            iconv_close(handle_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool ok() const { return handle_ != invalid(); }
    iconv_t get() const { return handle_; }

  private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t handle_ = invalid();
};

class IconvCodePages final : public CodePageProvider {
  public:
    unsigned systemCodePage() const override
    {
        const unsigned forced = overriddenCodePage();
        if (forced != 0 && isValidCodePage(forced))
            return forced;
        return codePageForLocale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    }

    bool isValidCodePage(unsigned cp) const override
    {
        if (cp == 0)
            return false;
        // The name routines ask for every pair they convert; opening converters each time is slow.
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = valid_.find(cp);
        if (known == valid_.end())
            known = valid_.emplace(cp, Converter(cp, true).ok() && Converter(cp, false).ok()).first;
        return known->second;
    }

    bool isLeadByte(unsigned cp, uint8_t b) const override
    {
        cp = resolve(cp);
        // Windows declares 0x81-0xFE as lead bytes of both Chinese code pages. For 936 that is also
        // what iconv reports; glibc's Big5 decodes only 0xA1-0xF9, but the user-defined rows
        // 0x81-0xA0 and 0xFA-0xFE still take a trail byte, and the byte loops of the name
        // conversion must split text where the Windows program does.
        if (cp == 936 || cp == 950)
            return b >= 0x81 && b <= 0xFE;
        // Anything else: a byte is a lead byte when iconv finds it incomplete on its own.
        if (b < 0x80)
            return false;
        std::lock_guard<std::mutex> lock(mutex_);
        auto known = leadBytes_.find(cp);
        if (known == leadBytes_.end())
            known = leadBytes_.emplace(cp, probeLeadBytes(cp)).first;
        return known->second[b];
    }

    std::u16string toWide(const std::string &bytes, unsigned cp) const override
    {
        if (bytes.empty())
            return {};
        Converter conv(resolve(cp), true);
        if (!conv.ok())
            return {};
        std::u16string result;
        result.reserve(bytes.size());
        std::vector<char> in(bytes.begin(), bytes.end());
        char *inPtr = in.data();
        size_t inLeft = in.size();
        char16_t buffer[256];
        while (inLeft > 0) {
            char *outPtr = reinterpret_cast<char *>(buffer);
            size_t outLeft = sizeof buffer;
            const size_t r = iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
            const int err = r == static_cast<size_t>(-1) ? errno : 0;
            result.append(buffer, (sizeof buffer - outLeft) / sizeof(char16_t));
            if (err == E2BIG || err == 0)
                continue;
            if (err == EILSEQ || err == EINVAL) {
                // Like the Windows converter without MB_ERR_INVALID_CHARS: a byte that starts no
                // character, or a lead byte cut off at the end, shows as '?' and the rest goes on.
                result.push_back(u'?');
                ++inPtr;
                --inLeft;
                iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            return {};
        }
        return result;
    }

    std::string fromWide(const std::u16string &text, unsigned cp, char defaultChar) const override
    {
        if (text.empty())
            return {};
        Converter conv(resolve(cp), false);
        if (!conv.ok())
            return {};
        std::vector<char> in(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            in[2 * i] = static_cast<char>(text[i] & 0xFF);
            in[2 * i + 1] = static_cast<char>(text[i] >> 8);
        }
        std::string result;
        result.reserve(text.size() * 2);
        char *inPtr = in.data();
        size_t inLeft = in.size();
        char buffer[256];
        while (inLeft > 0) {
            char *outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t r = iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
            const int err = r == static_cast<size_t>(-1) ? errno : 0;
            result.append(buffer, sizeof buffer - outLeft);
            if (err == E2BIG || err == 0)
                continue;
            if (err == EILSEQ || err == EINVAL) {
                // A character the code page lacks becomes the default character, one for each
                // UTF-16 unit as the Windows converter does it (so a surrogate pair gives two).
                result.push_back(defaultChar);
                const size_t skip = inLeft < 2 ? inLeft : 2;
                inPtr += skip;
                inLeft -= skip;
                iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            return {};
        }
        // Flush any shift state (none for the Chinese pages, but cheap and correct).
        char *outPtr = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(conv.get(), nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1))
            result.append(buffer, sizeof buffer - outLeft);
        return result;
    }

  private:
    unsigned resolve(unsigned cp) const { return cp == 0 ? systemCodePage() : cp; }

    static std::array<bool, 256> probeLeadBytes(unsigned cp)
    {
        std::array<bool, 256> lead{};
        Converter conv(cp, true);
        if (!conv.ok())
            return lead;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
            char in[1] = {static_cast<char>(b)};
            char out[8];
            char *inPtr = in;
            char *outPtr = out;
            size_t inLeft = 1;
            size_t outLeft = sizeof out;
            const size_t r = iconv(conv.get(), &inPtr, &inLeft, &outPtr, &outLeft);
            lead[b] = r == static_cast<size_t>(-1) && errno == EINVAL;
        }
        return lead;
    }

    mutable std::mutex mutex_;
    mutable std::map<unsigned, bool> valid_;
    mutable std::map<unsigned, std::array<bool, 256>> leadBytes_;
};

} // namespace

#endif

const CodePageProvider &systemCodePages()
{
#ifdef _WIN32
    static const WindowsCodePages system;
#else
    static const IconvCodePages system;
#endif
    return system;
}

const CodePageProvider &codePages()
{
    return installed ? *installed : systemCodePages();
}

void setCodePages(const CodePageProvider *provider)
{
    installed = provider;
}
