// Conversion between GB2312 (code page 936, simplified characters) and Big5 (code page 950,
// traditional characters): through the platform's code pages where it has them, and through the
// four tables carried inside the program where it does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One conversion table, read in place from the program image. Entries are little-endian 16-bit
// values after an optional header.
class CodePageTable {
  public:
    CodePageTable() = default;
    CodePageTable(const uint8_t *data, size_t size, size_t headerSize);

    size_t count() const { return count_; }
    // Entry i; callers check i < count().
    uint16_t entry(size_t i) const
    {
        const uint8_t *p = entries_ + 2 * i;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
    const uint8_t *entries_ = nullptr;
    size_t count_ = 0;
};

// The table of that name: "CHS", "CHT", "GBORDER" or "BIG5ORDER". An unknown name, or a table whose
// size or header is not what the converters expect, gives a table without entries.
const CodePageTable &codePageTable(const std::string &name);

// Code page 0 is the system's 8-bit code page. Empty when the conversion fails.
std::u16string CodePageToWide(const std::string &bytes, unsigned codePage);
// Characters the code page lacks become defaultChar. Empty text, or a failed conversion, gives "".
std::string WideToCodePage(const std::u16string &text, unsigned codePage, char defaultChar);

// Character by character through "CHS" / "CHT"; the length never changes.
std::u16string ToSimplified(const std::u16string &text);
std::u16string ToTraditional(const std::u16string &text);

// GB2312 text to Big5: through the code pages when 936 and 950 are both there, else by table.
std::string GBToBig5(const std::string &bytes);
// Pair by pair through "GBORDER" / "BIG5ORDER"; the output always has the input's length.
std::string GBToBig5ByTable(const std::string &bytes);
std::string Big5ToGBByTable(const std::string &bytes);
