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

    // Card numbers are mostly digits only, and with most collators the key of such a text is the
    // primary weight of each digit followed by a part that depends only on the length. Learning
    // whether this collator is of that kind takes about two milliseconds with the Chinese orders,
    // so it is done only for lists long enough to gain from it; from then on sortKey() builds
    // those keys itself. The keys are the same either way.
    void prepareDigitShortcut() const;
    // Whether sortKey() builds the keys of digit texts itself (after prepareDigitShortcut()).
    bool hasDigitShortcut() const { return !m_digitTails.empty(); }
    // The key sortKey() gives a text of digits through that shortcut, or 0 where the shortcut
    // does not cover the text (not digits only, too long, not learnt). It reads only what was
    // learnt, so that once the shortcut is learnt any number of threads may call it at once.
    size_t digitKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;

    // Names are mostly a few Chinese characters, and with the collators that give each such
    // character a single primary weight of its own the key of a name is those primaries one after
    // the other, then a part that depends only on the length. Learning whether this collator is
    // of that kind costs a few dozen keys (and the tailored set, shared with the digit shortcut);
    // each character is then learnt the first time a text holds it, from its own key and that of
    // it twice, and sortKey() builds the keys of texts made only of characters so learnt. The
    // keys are the same either way.
    void prepareHanShortcut() const;
    // Whether sortKey() builds the keys of texts of Chinese characters itself (after
    // prepareHanShortcut()).
    bool hasHanShortcut() const { return !m_hanTails.empty(); }

  private:
    CardCollator() = default;
    static std::unique_ptr<CardCollator> open(const QString &localeName);
    size_t fallbackKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;
    size_t collatorKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity) const;
    void learnDigitKeys() const;
    void scanTailoredSet() const;
    void learnHanKeys() const;
    bool hanKey(const char16_t *text, size_t length, uint8_t *key, size_t capacity, size_t &needed) const;
    uint32_t hanPrimary(char16_t c) const;

    void *m_collator = nullptr; // UCollator; null when no collator could be opened at all
    QString m_localeName;
    // The shortcut for digit texts (see prepareDigitShortcut), used only where the collator gave
    // exactly those keys for every length it was tried on; m_digitTails[n] is the part after n
    // digits, and the list is empty until learnt or when the collator's keys are of another form.
    // Like the collator itself, used on the user-interface thread only.
    mutable bool m_digitsLearnt = false;
    mutable uint8_t m_digitPrimary[10] = {};
    mutable std::vector<std::vector<uint8_t>> m_digitTails;
    // What the tailored set tells both shortcuts, read once: whether the tailoring touches a digit
    // or a string of digits, whether the set could be read at all, and the characters of its
    // contractions (or prefix rules) made of Chinese characters only.
    mutable bool m_tailoredScanned = false;
    mutable bool m_digitsTailored = true;
    mutable bool m_hanTailoredUnknown = true;
    mutable std::vector<char16_t> m_hanInContractions;
    // The shortcut for texts of Chinese characters (see prepareHanShortcut): m_hanTails[n] is the
    // part after the primaries of n characters, empty until learnt or when the collator's keys are
    // of another form. m_hanPrimaries holds per character of the range, once learnt, the length of
    // its primary in the top byte (HanUnfit where it has no single short primary of its own, 0
    // while not learnt) and the primary's bytes below it; it is filled in by sortKey(), on the one
    // thread that sorts at a time, as the digit shortcut is.
    mutable bool m_hanLearnt = false;
    mutable std::vector<std::vector<uint8_t>> m_hanTails;
    mutable std::vector<uint32_t> m_hanPrimaries;
};
