#include "batch/CardListCompare.h"

#include "batch/CardList.h"

#include <QLocale>

#include <unicode/ucol.h>
#include <unicode/uset.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

int CardListSortColumn = 0;

namespace {

// The collator is chosen on the user-interface thread. It is used there too, and by the thread
// that reads the card list ahead while the window is built, when the user-interface thread does
// not sort; the lock keeps the two from opening it at once.
std::mutex collatorMutex;
std::unique_ptr<CardCollator> currentCollator;
QString chosenLocale;
unsigned collatorGeneration = 1;

// The Chinese characters of the Basic Multilingual Plane (and the few symbols between its two
// blocks), for which names get the shortcut, and the longest name it covers.
constexpr char16_t HanFirst = u'\u3400';
constexpr char16_t HanLast = u'\u9FFF';
constexpr size_t MaxHan = 24;
constexpr uint32_t HanUnfit = 0xFF000000u;

UCollator *ucol(void *p)
{
    return static_cast<UCollator *>(p);
}

int32_t clampLength(size_t length)
{
    return static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
}

const QString &fieldOf(const TCardList &entry, int column)
{
    switch (column) {
    case 0: return entry.CardNo;
    case 1: return entry.EmployeeNo;
    default: return entry.Name;
    }
}

} // namespace

CardCollator::~CardCollator()
{
    if (m_collator)
        ucol_close(ucol(m_collator));
}

std::unique_ptr<CardCollator> CardCollator::open(const QString &localeName)
{
    std::unique_ptr<CardCollator> c(new CardCollator);
    c->m_localeName = localeName;
    const QByteArray name = localeName.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator *u = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        // An unknown name already falls back to the root order inside ICU; a failure here means
        // the locale data is unusable, so take the root order rather than none.
        status = U_ZERO_ERROR;
        u = ucol_open("", &status);
    }
    if (U_SUCCESS(status) && u) {
        // Secondary strength: accents count, case (a tertiary difference) does not.
        ucol_setStrength(u, UCOL_SECONDARY);
        c->m_collator = u;
    } else if (u) {
        ucol_close(u);
    }
    return c;
}

size_t CardCollator::collatorKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const
{
    const int32_t n = ucol_getSortKey(ucol(m_collator), reinterpret_cast<const UChar *>(text), clampLength(length), key,
                                      clampLength(capacity));
    return n > 0 ? size_t(n) : 0;
}

void CardCollator::prepareDigitShortcut() const
{
    if (m_digitsLearnt || !m_collator)
        return;
    m_digitsLearnt = true;
    learnDigitKeys();
}

void CardCollator::learnDigitKeys() const
{
    // Card numbers run to seven digits; longer ones are rare enough to be left to the collator.
    constexpr size_t MaxDigits = 24;
    m_digitTails.clear();
    scanTailoredSet();
    if (m_digitsTailored)
        return;

    uint8_t key[4 * MaxDigits + 64];
    auto keyOf = [&](const std::u16string &text, std::vector<uint8_t> &out) {
        const size_t n = collatorKey(text.data(), text.size(), key, sizeof key);
        if (n == 0 || n > sizeof key)
            return false;
        out.assign(key, key + n);
        return true;
    };
    // Each digit alone: one primary byte, then the level separator.
    std::vector<uint8_t> k;
    for (int d = 0; d < 10; ++d) {
        if (!keyOf(std::u16string(1, char16_t(u'0' + d)), k) || k.size() < 3 || k[0] <= 0x02 || k[1] != 0x01)
            return;
        m_digitPrimary[d] = k[0];
    }
    // Per length, the part after the primaries, taken from zeros and checked on other digits.
    std::vector<std::vector<uint8_t>> tails(MaxDigits + 1);
    for (size_t n = 1; n <= MaxDigits; ++n) {
        if (!keyOf(std::u16string(n, u'0'), k) || k.size() <= n)
            return;
        tails[n].assign(k.begin() + std::ptrdiff_t(n), k.end());
        for (int probe = 0; probe < 4; ++probe) {
            std::u16string text(n, u'0');
            for (size_t i = 0; i < n; ++i)
                text[i] = char16_t(u'0' + (probe * 7 + i * (probe + 3) + i / 3) % 10);
            std::vector<uint8_t> expected;
            for (char16_t ch : text)
                expected.push_back(m_digitPrimary[ch - u'0']);
            expected.insert(expected.end(), tails[n].begin(), tails[n].end());
            if (!keyOf(text, k) || k != expected)
                return;
        }
    }
    m_digitTails = std::move(tails);
}

void CardCollator::scanTailoredSet() const
{
    if (m_tailoredScanned)
        return;
    m_tailoredScanned = true;
    // A digit that expands, or a contraction (or prefix rule) made of digits only, would break
    // the simple form of the digit keys; a contraction made of Chinese characters only would
    // break that of names where all its characters are. The root order has neither (a test holds the ICU in use to
    // that), so only a tailoring could bring one, and then the digit or the string is among what the locale tailors.
    // Contractions with any other character never apply within such a text. (Asking the collator for all its
    // contractions would tell the same, but takes tens of milliseconds with the Chinese orders; the tailored set takes
    // about two.)
    UErrorCode status = U_ZERO_ERROR;
    USet *tailored = ucol_getTailoredSet(ucol(m_collator), &status);
    auto isDigit = [](UChar32 c) { return c >= u'0' && c <= u'9'; };
    auto isHan = [](UChar32 c) { return c >= HanFirst && c <= HanLast; };
    bool digits = !(U_SUCCESS(status) && tailored);
    bool failed = digits;
    m_hanInContractions.clear();
    for (int32_t i = 0; !failed && i < uset_getItemCount(tailored); ++i) {
        UChar32 start = 0, end = 0;
        UChar s[64];
        UErrorCode st = U_ZERO_ERROR;
        const int32_t len = uset_getItem(tailored, i, &start, &end, s, 64, &st);
        if (len == 0) {
            digits = digits || !(end < u'0' || start > u'9');
        } else if (U_FAILURE(st)) {
            digits = failed = true;
        } else {
            digits = digits || std::all_of(s, s + len, isDigit);
            if (len > 1 && std::all_of(s, s + len, isHan))
                m_hanInContractions.insert(m_hanInContractions.end(), s, s + len);
        }
    }
    if (tailored)
        uset_close(tailored);
    m_digitsTailored = digits;
    m_hanTailoredUnknown = failed;
}

void CardCollator::prepareHanShortcut() const
{
    if (m_hanLearnt || !m_collator)
        return;
    m_hanLearnt = true;
    learnHanKeys();
}

void CardCollator::learnHanKeys() const
{
    m_hanTails.clear();
    m_hanPrimaries.clear();
    scanTailoredSet();
    if (m_hanTailoredUnknown)
        return;
    // The part after the primaries, per length, taken from a text of one character repeated;
    // every other character is checked against it when it is learnt.
    constexpr char16_t Probe = u'\u4E00';
    std::vector<std::vector<uint8_t>> tails(MaxHan + 1);
    uint8_t key[4 * MaxHan + 64];
    size_t primary = 0;
    for (size_t n = 1; n <= MaxHan; ++n) {
        const std::u16string text(n, Probe);
        const size_t len = collatorKey(text.data(), text.size(), key, sizeof key);
        if (len == 0 || len > sizeof key)
            return;
        if (n == 1) {
            primary = size_t(std::find(key, key + len, uint8_t(0x01)) - key);
            if (primary == 0 || primary > 3 || primary == len)
                return;
        }
        if (len <= n * primary)
            return;
        for (size_t i = 1; i < n; ++i) {
            if (std::memcmp(key, key + i * primary, primary) != 0)
                return;
        }
        tails[n].assign(key + n * primary, key + len);
    }
    m_hanTails = std::move(tails);
    m_hanPrimaries.assign(size_t(HanLast - HanFirst + 1), 0);
    // The Chinese orders read some place names differently from their characters alone (a
    // contraction of two characters): a text holding any character of one is left to the
    // collator, since a contraction applies only where all its characters are.
    for (const char16_t c : m_hanInContractions)
        m_hanPrimaries[size_t(c - HanFirst)] = HanUnfit;
    if (hanPrimary(Probe) == HanUnfit) {
        m_hanTails.clear();
        m_hanPrimaries.clear();
    }
}

uint32_t CardCollator::hanPrimary(char16_t c) const
{
    uint32_t &known = m_hanPrimaries[size_t(c - HanFirst)];
    if (known != 0)
        return known;
    // A character fits where its key is a primary of up to three bytes and then the part every
    // character alone has, and twice over it is that primary twice and the part of two: so it
    // does not expand (nor weigh differently at the second level), and its primary's lead byte is
    // not one that the collator compresses in a run.
    known = HanUnfit;
    uint8_t key[64];
    const char16_t one[2] = {c, c};
    size_t len = collatorKey(one, 1, key, sizeof key);
    const std::vector<uint8_t> &tail1 = m_hanTails[1], &tail2 = m_hanTails[2];
    if (len == 0 || len > sizeof key)
        return known;
    const size_t primary = size_t(std::find(key, key + len, uint8_t(0x01)) - key);
    if (primary == 0 || primary > 3 || len != primary + tail1.size() ||
        !std::equal(tail1.begin(), tail1.end(), key + primary))
        return known;
    uint32_t packed = uint32_t(primary) << 24;
    for (size_t i = 0; i < primary; ++i)
        packed |= uint32_t(key[i]) << (8 * (2 - i));
    uint8_t twice[64];
    len = collatorKey(one, 2, twice, sizeof twice);
    if (len != 2 * primary + tail2.size() || std::memcmp(twice, key, primary) != 0 ||
        std::memcmp(twice + primary, key, primary) != 0 || !std::equal(tail2.begin(), tail2.end(), twice + 2 * primary))
        return known;
    known = packed;
    return known;
}

bool CardCollator::hanKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity, size_t &needed) const
{
    if (length == 0 || length >= m_hanTails.size())
        return false;
    // Up to three bytes of primary a character, packed while the text is checked.
    uint8_t primaries[3 * MaxHan];
    size_t p = 0;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c < HanFirst || c > HanLast)
            return false;
        const uint32_t w = hanPrimary(c);
        if (w == HanUnfit)
            return false;
        const size_t bytes = w >> 24;
        for (size_t b = 0; b < bytes; ++b)
            primaries[p++] = uint8_t(w >> (8 * (2 - b)));
    }
    const std::vector<uint8_t> &tail = m_hanTails[length];
    needed = p + tail.size();
    if (needed <= capacity) {
        std::memcpy(key, primaries, p);
        std::memcpy(key + p, tail.data(), tail.size());
    }
    return true;
}

const CardCollator &CardCollator::current()
{
    const std::lock_guard<std::mutex> lock(collatorMutex);
    if (!currentCollator) {
        QString name = chosenLocale;
        if (name.isEmpty())
            name = QLocale::system().collation().name();
        currentCollator = open(name);
    }
    return *currentCollator;
}

void CardCollator::setLocaleName(const QString &name)
{
    const std::lock_guard<std::mutex> lock(collatorMutex);
    chosenLocale = name;
    currentCollator.reset();
    ++collatorGeneration;
}

unsigned CardCollator::generation()
{
    const std::lock_guard<std::mutex> lock(collatorMutex);
    return collatorGeneration;
}

int CardCollator::compare(QStringView a, QStringView b) const
{
    if (m_collator) {
        const UCollationResult r =
            ucol_strcoll(ucol(m_collator), reinterpret_cast<const UChar *>(a.utf16()), clampLength(size_t(a.size())),
                         reinterpret_cast<const UChar *>(b.utf16()), clampLength(size_t(b.size())));
        return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    // Without a collator both ways of comparing go through the fallback keys, so that they agree.
    std::basic_string<uint8_t> ka(size_t(a.size()) * 3 + 1, 0), kb(size_t(b.size()) * 3 + 1, 0);
    fallbackKey(reinterpret_cast<const char16_t *>(a.utf16()), size_t(a.size()), ka.data(), ka.size());
    fallbackKey(reinterpret_cast<const char16_t *>(b.utf16()), size_t(b.size()), kb.data(), kb.size());
    const int r = std::strcmp(reinterpret_cast<const char *>(ka.data()), reinterpret_cast<const char *>(kb.data()));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

size_t CardCollator::sortKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const
{
    if (!m_collator)
        return fallbackKey(text, length, key, capacity);
    if (const size_t digits = digitKey(text, length, key, capacity))
        return digits;
    size_t needed = 0;
    if (!m_hanTails.empty() && hanKey(text, length, key, capacity, needed))
        return needed;
    return collatorKey(text, length, key, capacity);
}

size_t CardCollator::digitKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const
{
    if (length == 0 || length >= m_digitTails.size() ||
        !std::all_of(text, text + length, [](char16_t c) { return c >= u'0' && c <= u'9'; }))
        return 0;
    const std::vector<uint8_t> &tail = m_digitTails[length];
    const size_t needed = length + tail.size();
    if (needed > capacity)
        return needed;
    for (size_t i = 0; i < length; ++i)
        key[i] = m_digitPrimary[text[i] - u'0'];
    std::memcpy(key + length, tail.data(), tail.size());
    return needed;
}

size_t CardCollator::fallbackKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const
{
    // Case-folded code units, three non-zero bytes each, in an order-preserving encoding.
    const size_t needed = length * 3 + 1;
    if (needed > capacity)
        return needed;
    uint8_t *out = key;
    for (size_t i = 0; i < length; ++i) {
        const char16_t u = QChar(text[i]).toCaseFolded().unicode();
        *out++ = uint8_t(0x01 + (u >> 14));
        *out++ = uint8_t(0x80 | ((u >> 7) & 0x7F));
        *out++ = uint8_t(0x80 | (u & 0x7F));
    }
    *out = 0;
    return needed;
}

int CompareCardList(const TCardList *a, const TCardList *b)
{
    if (!a || !b)
        return 0;
    const int column = CardListSortColumn;
    if (column < 0 || column > 2)
        return 0;
    return CardCollator::current().compare(fieldOf(*a, column), fieldOf(*b, column));
}
