// How the program reads the 8-bit text files an operator hands it (the card list, the model
// list): a byte-order mark decides; without one, UTF-8 when the UTF-8 reading is the plausible
// one, else the system code page. Plain C++17.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CodePageProvider;

enum class TextEncoding { Utf16LE, Utf16BE, Utf8, CodePage };

struct TextLayout {
    TextEncoding encoding;
    size_t begin; // after the byte-order mark
    size_t end;   // without a mark: the first NUL byte, or the size (nothing after a NUL is text)
};

// One character from UTF-8 at p (p < end). An ill-formed sequence gives U+FFFD for its longest
// valid-looking start (at least one byte), so that decoding always moves on and resynchronises
// at the next lead byte. Returns the bytes taken.
size_t DecodeUtf8Char(const uint8_t *p, const uint8_t *end, char32_t &cp, bool &ok);

// Appends the UTF-8 bytes to out as UTF-16, ill-formed sequences as U+FFFD.
void AppendUtf8AsUtf16(const uint8_t *p, const uint8_t *end, std::u16string &out);

// Characters a Chinese operator's text is made of beyond ASCII: CJK ideographs and radicals,
// CJK and full-width punctuation, general punctuation, the middle dot of transliterated names.
bool IsPlausibleTextChar(char32_t cp);

// Whether the bytes read as text of a double-byte code page: every byte from 0x80 up starts a
// pair of that code page's character grid (GB2312's for 936). False for a code page without
// lead bytes.
bool IsDoubleByteText(const uint8_t *p, const uint8_t *end, unsigned codePage, const CodePageProvider &pages);

// The encoding of a file's bytes. Without a mark, UTF-8 is chosen when the bytes are well-formed
// UTF-8 and either every non-ASCII character of that reading is plausible or the bytes are no
// text of the system code page: GB2312 names such as D6 A3 CE B0 are also well-formed UTF-8,
// but read as Hebrew and Greek signs there.
TextLayout DecideTextEncoding(const char *bytes, size_t size, const CodePageProvider &pages);
TextLayout DecideTextEncoding(const char *bytes, size_t size);

// Whether the bytes are well-formed UTF-8 whose every character beyond ASCII is plausible on its
// own (no accented letter or middle dot, which are judged by their neighbours). A text without a
// mark and without NUL made only of pieces of that kind, each cut after a line feed, is one that
// DecideTextEncoding takes for UTF-8: so a reader can judge a large file a slice at a time.
bool IsPlainlyPlausibleUtf8(const uint8_t *p, const uint8_t *end);

// The whole text decoded as DecideTextEncoding says. Empty when the system code page cannot
// convert it (or the text is empty); `ok` tells the two apart.
std::u16string DecodeText(std::string_view bytes, bool &ok);
