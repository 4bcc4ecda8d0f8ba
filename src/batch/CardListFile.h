// Reading the card-list file: one entry per line, fields separated by TAB (card number, employee
// number, name), an optional "[卡号]" header line first.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <string_view>

class CardList;

// Files of CardListSliceFrom bytes or more are read CardListSlice bytes at a time where their
// text is plain UTF-8 (LoadCardListFile); tests lower both.
extern size_t CardListSliceFrom;
extern size_t CardListSlice;

// Splits text at separator into fields[0..highestIndex], which must all exist. A separator at the
// very end gives no empty last field; two separators in a row give an empty field in between.
// Fields not reached are cleared. True when at least one field was taken.
template <typename Char>
bool SplitFields(std::basic_string_view<Char> text, std::basic_string_view<Char> *fields, int highestIndex,
                 Char separator)
{
    for (int k = 0; k <= highestIndex; ++k)
        fields[k] = {};
    if (text.empty() || highestIndex < 0)
        return false;
    int taken = 0;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            fields[taken++] = text.substr(start, i - start);
            start = i + 1;
            if (taken > highestIndex)
                break;
        } else if (i + 1 == text.size()) {
            fields[taken++] = text.substr(start);
        }
    }
    return taken > 0;
}

bool SplitFields(QStringView text, QStringView *fields, int highestIndex, QChar separator);

// The outcome of reading a card list; message is the text for the operator when it failed.
struct CardListReadResult {
    enum Status {
        Loaded,
        Missing,     // no such file: an empty list, not an error
        Unreadable,  // the file exists but could not be read
        TooLarge,    // more text or entries than a list can hold
        Undecodable, // no byte-order mark, not UTF-8, and the system code page is unavailable
    };
    Status status = Loaded;
    QString message;

    bool failed() const { return status != Loaded && status != Missing; }
};

// The lines of a card-list file's bytes, decoded as its byte-order mark says (UTF-16 LE or BE,
// UTF-8); without a mark as DecideTextEncoding chooses (UTF-8 when that reading is the plausible
// one, else the system code page).
// Lines end at CR LF, CR, LF or U+2028, and a NUL ends the text. Empty when the text cannot be
// decoded at all.
QStringList ReadCardListLines(const QByteArray &bytes);

// Appends an entry to list for every non-empty line of the file's bytes, skipping a first line
// that begins with "[卡号]". fileName only goes into the message. On failure the list is left
// empty.
CardListReadResult ParseCardListText(const QByteArray &bytes, CardList &list, const QString &fileName = {});

// Replaces the list with the entries of the named file and sorts it by CardListSortColumn. A
// missing file (or a directory) leaves the list empty without an error.
CardListReadResult LoadCardListFile(const QString &fileName, CardList &list);
