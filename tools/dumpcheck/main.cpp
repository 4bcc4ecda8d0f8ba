// Reads every file of a folder through the whole-card window's readers and says, per file, the
// format found, the blocks read, the unread bytes, the UID or why the file was refused; then
// writes each card back in every format and reads it again. For checking by hand the files other
// card tools wrote: run through tools/check-dumps. Ends with status 1 when a card does not come
// back from a format as it went in.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <string>

#include "dumps/DumpFormats.h"
#include "platform/DumpFiles.h"

namespace {

const char *formatName(DumpFormat f)
{
    switch (f) {
    case DumpFormat::Raw: return "raw";
    case DumpFormat::Eml: return "eml";
    case DumpFormat::Json: return "json";
    case DumpFormat::SectorText: return "sector-text";
    case DumpFormat::NfcDevice: return "nfc";
    }
    return "?";
}

// The dump as the format can keep it: the sectors it fills with zeros read as zeros.
CardDump asKept(const CardDump &dump, DumpFormat f)
{
    CardDump kept = dump;
    for (int s : ZeroFilledSectors(dump, f))
        for (int n = s * 4; n < s * 4 + 4; ++n)
            for (size_t i = 0; i < CardDump::kBlockSize; ++i)
                if (!kept.known[static_cast<size_t>(n)][i]) {
                    kept.known[static_cast<size_t>(n)][i] = true;
                    kept.blocks[static_cast<size_t>(n)][i] = 0;
                }
    return kept;
}

// One line for the file; false when a round trip lost or changed something.
bool checkFile(const QFileInfo &info)
{
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("%s: cannot open: %s\n", qPrintable(info.fileName()), qPrintable(file.errorString()));
        return true;
    }
    const DumpReadResult r = ReadDump(file.read(kMaxDumpFileSize + 1));
    if (!r.dump) {
        std::printf("%s: refused (%s): %s\n", qPrintable(info.fileName()), formatName(r.format),
                    qPrintable(DumpErrorText(r)));
        return true;
    }
    const CardDump &d = *r.dump;
    int blocks = 0, unread = 0;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        blocks += d.blockKnown(n) ? 1 : 0;
        for (bool k : d.known[static_cast<size_t>(n)])
            unread += k ? 0 : 1;
    }
    std::string uid = "unread";
    if (const auto u = d.uid()) {
        uid.clear();
        for (uint8_t b : *u)
            uid += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper().toStdString();
    }
    std::string back;
    bool ok = true;
    for (DumpFormat f : kDumpFormats) {
        const DumpReadResult again = ReadDump(WriteDump(d, f));
        const bool same = again.dump && again.format == f && *again.dump == asKept(d, f);
        ok = ok && same;
        back += std::string(" ") + formatName(f) + (same ? "=ok" : "=DIFFERS");
    }
    std::printf("%s: %s, %d blocks read, %d bytes unread, UID %s; written back:%s\n", qPrintable(info.fileName()),
                formatName(r.format), blocks, unread, uid.c_str(), back.c_str());
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir dir(args[1]);
    if (!dir.exists()) {
        std::fprintf(stderr, "%s: no such folder\n", qPrintable(args[1]));
        return 2;
    }
    bool ok = true;
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Name))
        if (info.suffix() != QLatin1String("md"))
            ok = checkFile(info) && ok;
    return ok ? 0 : 1;
}
