// The card-list reader on any bytes: byte-order marks, UTF-8 with and without a mark, the system
// code page and the case where it is missing, line ends of every kind, NULs. The first byte picks
// the system the file is read on. Every non-empty line but a "[卡号]" header is one entry, its
// fields trimmed, and knows its line of the file; a failed read leaves the list empty.
#include "FuzzCheck.h"
#include "batch/CardList.h"
#include "batch/CardListFile.h"
#include "cards/CodePage.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace {

// The operating system's converters, with a chosen system code page that may be missing.
class ChosenCodePages : public CodePageProvider {
  public:
    unsigned system = 936;
    bool missing = false;

    unsigned systemCodePage() const override { return system; }
    bool isValidCodePage(unsigned cp) const override
    {
        return !(missing && resolve(cp) == system) && systemCodePages().isValidCodePage(resolve(cp));
    }
    bool isLeadByte(unsigned cp, uint8_t b) const override
    {
        return isValidCodePage(cp) && systemCodePages().isLeadByte(resolve(cp), b);
    }
    std::u16string toWide(const std::string &bytes, unsigned cp) const override
    {
        return isValidCodePage(cp) ? systemCodePages().toWide(bytes, resolve(cp)) : std::u16string();
    }
    std::string fromWide(const std::u16string &text, unsigned cp, char defaultChar) const override
    {
        return isValidCodePage(cp) ? systemCodePages().fromWide(text, resolve(cp), defaultChar) : std::string();
    }

  private:
    unsigned resolve(unsigned cp) const { return cp == 0 ? system : cp; }
};

ChosenCodePages codePagesInUse;

bool trimmed(const QString &s)
{
    return s.isEmpty() || (s.front().unicode() > 0x20 && s.back().unicode() > 0x20);
}

// Trimmed of every character up to U+0020, as the reader trims a field.
QString fieldOf(const QStringList &parts, qsizetype i)
{
    const QString s = parts.value(i);
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setCodePages(&codePagesInUse);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const unsigned systems[] = {936, 950, 1252, 936};
    codePagesInUse.system = systems[data[0] % 4];
    codePagesInUse.missing = data[0] % 4 == 3;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));

    const QStringList lines = ReadCardListLines(bytes);
    CardList list;
    const CardListReadResult result = ParseCardListText(bytes, list);

    if (result.failed()) {
        FUZZ_CHECK(list.isEmpty());
        FUZZ_CHECK(!result.message.isEmpty());
        FUZZ_CHECK(lines.isEmpty());
        return 0;
    }
    FUZZ_CHECK(result.status == CardListReadResult::Loaded);
    QStringList entries;
    std::vector<int> lineOf;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == 0 && lines[0].startsWith(QStringLiteral("[卡号]")))
            continue;
        if (!lines[i].isEmpty()) {
            entries.append(lines[i]);
            lineOf.push_back(int(i) + 1);
        }
    }
    FUZZ_CHECK(list.size() == entries.size());
    for (int row = 0; row < list.size(); ++row) {
        const TCardList entry = list.at(row);
        FUZZ_CHECK(trimmed(entry.CardNo) && trimmed(entry.EmployeeNo) && trimmed(entry.Name));
        for (const QString &field : {entry.CardNo, entry.EmployeeNo, entry.Name})
            FUZZ_CHECK(!field.contains(QChar(u'\t')) && !field.contains(QChar(u'\n')) && !field.contains(QChar(u'\0')));
        const QStringList parts = entries[row].split(QChar(u'\t'));
        FUZZ_CHECK(entry.CardNo == fieldOf(parts, 0));
        FUZZ_CHECK(entry.EmployeeNo == fieldOf(parts, 1));
        FUZZ_CHECK(entry.Name == fieldOf(parts, 2));
        FUZZ_CHECK(list.fileLine(row) == lineOf[size_t(row)]);
    }
    if (list.size() <= 64) {
        for (int column = 0; column < CardList::ColumnCount; ++column) {
            list.sort(column);
            FUZZ_CHECK(list.size() == entries.size());
            for (int row = 0; row < list.size(); ++row)
                FUZZ_CHECK(list.fileLine(row) == lineOf[size_t(list.entryIndex(row))]);
        }
    }
    return 0;
}
