// Ordering of card-list entries: a locale-aware comparison that ignores letter case, the same one
// whether two entries are compared directly or through collation keys.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

struct TCardList;

// The column the card list is sorted by: 0 card number, 1 employee number, 2 name. It outlives
// every reload of the list.
extern int CardListSortColumn;

// Compares the fields of a and b selected by CardListSortColumn; 0 when either is missing or the
// column is none of the three.
int CompareCardList(const TCardList *a, const TCardList *b);

// The collator behind CompareCardList and behind the sort keys of CardList. Case and other
// tertiary differences are ignored; accents are not.
class CardCollator {
  public:
    ~CardCollator();
    CardCollator(const CardCollator &) = delete;
    CardCollator &operator=(const CardCollator &) = delete;

    // The collator for the chosen locale, opened on first use.
    static const CardCollator &current();
    // Chooses the collation locale by name ("zh_CN", "en_US"); an empty name means the user's
    // locale. Sort orders cached by a CardList are dropped on its next sort.
    static void setLocaleName(const QString &name);
    // Bumped whenever the collator is replaced, so that cached orders can tell they are stale.
    static unsigned generation();

    int compare(QStringView a, QStringView b) const;
    // Writes the zero-terminated sort key of text into key (at most capacity bytes) and returns
    // its full length, terminator included; a result above capacity means the buffer was short.
    // Keys compare with strcmp exactly as compare() orders their texts, and hold no zero byte
    // before the terminator.
    size_t sortKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;

    QString localeName() const { return m_localeName; }

  private:
    CardCollator() = default;
    static std::unique_ptr<CardCollator> open(const QString &localeName);
    size_t fallbackKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;
    size_t collatorKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;
    void learnDigitKeys();

    void *m_collator = nullptr; // UCollator; null when no collator could be opened at all
    QString m_localeName;
    // Card numbers are mostly digits only, and the key of such a text is the primary weight of
    // each digit followed by a part that depends only on the length. Learnt from the collator
    // when it is opened, and used only where the collator gave exactly those keys for every
    // length it was tried on; m_digitTails[n] is the part after n digits, and the list is empty
    // when the collator's keys are of another form.
    uint8_t m_digitPrimary[10] = {};
    std::vector<std::vector<uint8_t>> m_digitTails;
};
