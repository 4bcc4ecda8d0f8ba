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
    // A digit that expands, or a contraction (or prefix rule) made of digits only, would break
    // the simple form of the keys. The root order has neither (a test holds the ICU in use to
    // that), so only a tailoring could bring one, and then the digit or the string of digits is
    // among what the locale tailors. Contractions with any other character never apply within a
    // text of digits. (Asking the collator for all its contractions would tell the same, but
    // takes tens of milliseconds with the Chinese orders; the tailored set takes about two.)
    UErrorCode status = U_ZERO_ERROR;
    USet *tailored = ucol_getTailoredSet(ucol(m_collator), &status);
    auto isDigit = [](UChar32 c) { return c >= u'0' && c <= u'9'; };
    bool plain = U_SUCCESS(status) && tailored;
    for (int32_t i = 0; plain && i < uset_getItemCount(tailored); ++i) {
        UChar32 start = 0, end = 0;
        UChar s[64];
        UErrorCode st = U_ZERO_ERROR;
        const int32_t len = uset_getItem(tailored, i, &start, &end, s, 64, &st);
        if (len == 0)
            plain = end < u'0' || start > u'9';
        else
            plain = U_SUCCESS(st) && !std::all_of(s, s + len, isDigit);
    }
    if (tailored)
        uset_close(tailored);
    if (!plain)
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
    if (length > 0 && length < m_digitTails.size() &&
        std::all_of(text, text + length, [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        const std::vector<uint8_t> &tail = m_digitTails[length];
        const size_t needed = length + tail.size();
        if (needed > capacity)
            return needed;
        for (size_t i = 0; i < length; ++i)
            key[i] = m_digitPrimary[text[i] - u'0'];
        std::memcpy(key + length, tail.data(), tail.size());
        return needed;
    }
    return collatorKey(text, length, key, capacity);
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
