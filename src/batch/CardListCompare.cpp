#include "batch/CardListCompare.h"

#include "batch/CardList.h"

#include <QLocale>

#include <unicode/ucol.h>

#include <algorithm>
#include <climits>
#include <cstring>

int CardListSortColumn = 0;

namespace {

// The collator is chosen and used on the user-interface thread only.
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

const CardCollator &CardCollator::current()
{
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
    chosenLocale = name;
    currentCollator.reset();
    ++collatorGeneration;
}

unsigned CardCollator::generation()
{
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
    const int32_t n = ucol_getSortKey(ucol(m_collator), reinterpret_cast<const UChar *>(text), clampLength(length), key,
                                      clampLength(capacity));
    return n > 0 ? size_t(n) : 0;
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
