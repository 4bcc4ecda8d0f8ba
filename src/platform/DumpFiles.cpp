/*
 * Moves whole-card dumps between disk and memory in two layers. LoadDumpFile and StoreDumpFile do
 * the file work and hand a failure back as text; OpenDumpFile and SaveDumpFile put the operator's
 * dialogs around them and show that text. Parsing and formatting are left to ReadDump and
 * WriteDump, which work on the whole content at once. The table kFilters ties dialog filter,
 * format and extension together for both directions.
 */
#include "platform/DumpFiles.h"

#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

struct FilterEntry {
    const char *text;
    DumpFormat format;
    const char *extension;
};

// The order here is the order in the dialogs. Each format must stand here only once: SaveDumpFile
// appends the extension of every matching entry, so a second one would add two extensions.
const FilterEntry kFilters[] = {
    {sDumpFilterJson, DumpFormat::Json, "json"},    {sDumpFilterRaw, DumpFormat::Raw, "mfd"},
    {sDumpFilterEml, DumpFormat::Eml, "eml"},       {sDumpFilterSectorText, DumpFormat::SectorText, "txt"},
    {sDumpFilterNfc, DumpFormat::NfcDevice, "nfc"},
};

QString saveFilter()
{
    QStringList parts;
    for (const FilterEntry &f : kFilters)
        parts << U(f.text);
    return parts.join(QStringLiteral(";;"));
}

QString openFilter()
{
    QString all;
    for (const FilterEntry &f : kFilters) {
        const QString t = U(f.text);
        all += t.mid(t.indexOf(QLatin1Char('(')) + 1).chopped(1) + QLatin1Char(' ');
    }
    return U(sWholeCard) + QStringLiteral(" (") + all.trimmed() + QStringLiteral(");;") + saveFilter() +
           QStringLiteral(";;") + U(sDumpFilterAll);
}

QString joinSectors(const std::vector<int> &sectors)
{
    QStringList parts;
    for (int s : sectors)
        parts << QString::number(s);
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString DumpErrorText(const DumpReadResult &r)
{
    switch (r.error) {
    case DumpError::None: break;
    case DumpError::Empty: return U(sDumpErrEmpty);
    case DumpError::TooLarge: return U(sDumpErrTooLargeFmt).arg(r.number);
    case DumpError::NotADump: return U(sDumpErrNotADump);
    case DumpError::WrongSize: return U(sDumpErrWrongSizeFmt).arg(r.number);
    case DumpError::BadLine: return U(sDumpErrBadLineFmt).arg(r.line);
    case DumpError::WrongLineCount: return U(sDumpErrLineCountFmt).arg(r.number);
    case DumpError::BadBlock: return U(sDumpErrBadBlockFmt).arg(r.number);
    // Chained arg calls fill the lowest-numbered marker first, so the line takes the first place
    // and the block or sector number the second.
    case DumpError::Duplicate: return U(sDumpErrDuplicateFmt).arg(r.line).arg(r.number);
    case DumpError::NotClassic1K: return U(sDumpErrNotClassic1K);
    case DumpError::BadJson: return U(sDumpErrBadJsonFmt).arg(std::max(r.line, 1));
    case DumpError::UnknownFileType: return U(sDumpErrFileType);
    case DumpError::NoBlocks: return U(sDumpErrNoBlocks);
    }
    return QString();
}

// The typed extension outranks the filter: "card.eml" is saved as Eml even with the JSON filter
// selected. An unknown or absent extension falls back to the filter, and an unknown filter to
// Json.
DumpFormat DumpFormatForSave(const QString &path, const QString &selectedFilter)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("mfd") || ext == QLatin1String("bin") || ext == QLatin1String("dump"))
        return DumpFormat::Raw;
    for (const FilterEntry &f : kFilters)
        if (ext == QLatin1String(f.extension))
            return f.format;
    for (const FilterEntry &f : kFilters)
        if (selectedFilter == U(f.text))
            return f.format;
    return DumpFormat::Json;
}

std::optional<CardDump> LoadDumpFile(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Both texts go in through one arg call, so a "%1" or "%2" within the path is not taken
        // for a marker.
        error = U(sDumpOpenFailedFmt).arg(path, file.errorString());
        return std::nullopt;
    }
    // A file far too large is refused by its size, unread.
    const qint64 size = file.size();
    const QByteArray content = size > kMaxDumpFileSize ? QByteArray(kMaxDumpFileSize + 1, '\0') : file.readAll();
    DumpReadResult r = ReadDump(content);
    // The number reported would otherwise be the length of the content passed in, 1048577, and not
    // that of the file.
    if (r.error == DumpError::TooLarge)
        r.number = size;
    if (!r.dump) {
        error = U(sDumpOpenFailedFmt).arg(path, DumpErrorText(r));
        return std::nullopt;
    }
    return r.dump;
}

bool StoreDumpFile(const QString &path, const CardDump &dump, DumpFormat format, QString &error)
{
    QSaveFile file(path);
    const QByteArray content = WriteDump(dump, format);
    // QSaveFile writes to a temporary file, and only commit puts it in place of the target. If any
    // of the three steps fails, the rest are skipped and a file already at the path keeps its
    // content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        error = U(sDumpSaveFailedFmt).arg(path, file.errorString());
        return false;
    }
    return true;
}

std::optional<CardDump> OpenDumpFile(QWidget *owner, QString &dir, QString *path)
{
    const QString chosen = op().openFileName(owner, dir, QString(), openFilter());
    if (chosen.isEmpty())
        return std::nullopt;
    // The directory is remembered before loading, so the next dialog starts there even when this
    // file is refused.
    dir = QFileInfo(chosen).absolutePath();
    QString error;
    std::optional<CardDump> dump = LoadDumpFile(chosen, error);
    if (!dump)
        ShowMsgW(error, MB_ICONERROR);
    // The path is filled in for a refused file too; callers must judge success by the returned
    // dump.
    if (path)
        *path = chosen;
    return dump;
}

bool SaveDumpFile(QWidget *owner, const CardDump &dump, QString &dir, const QString &suggestedName, QString *path)
{
    QString filter;
    QString chosen = op().saveFileName(owner, dir, suggestedName, saveFilter(), &filter);
    if (chosen.isEmpty())
        return false;
    const DumpFormat format = DumpFormatForSave(chosen, filter);
    if (QFileInfo(chosen).suffix().isEmpty())
        for (const FilterEntry &f : kFilters)
            if (f.format == format)
                chosen += QLatin1Char('.') + QLatin1String(f.extension);
    dir = QFileInfo(chosen).absolutePath();
    // Asked before anything is opened for writing, so declining leaves the disk untouched. Unread
    // sectors 3 and 7 are listed as "3, 7".
    const std::vector<int> zeroFilled = ZeroFilledSectors(dump, format);
    if (!zeroFilled.empty() &&
        ShowMsg(U(sDumpZeroFilledFmt).arg(joinSectors(zeroFilled)), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    QString error;
    if (!StoreDumpFile(chosen, dump, format, error)) {
        ShowMsgW(error, MB_ICONERROR);
        return false;
    }
    if (path)
        *path = chosen;
    return true;
}
