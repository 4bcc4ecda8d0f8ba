#include "platform/InstalledFonts.h"

#ifdef TL310_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <QByteArray>

#include <mutex>
#include <system_error>

#include "threads/HelperThread.h"
#else
#include <QFontDatabase>
#endif

#ifdef TL310_HAVE_FONTCONFIG
namespace {

// Family names compared as the font configuration compares them: blanks left out, ASCII letters
// in either case.
bool sameFamily(const FcChar8 *a, const FcChar8 *b)
{
    const auto lower = [](FcChar8 c) { return c >= 'A' && c <= 'Z' ? FcChar8(c - 'A' + 'a') : c; };
    for (;;) {
        while (*a == ' ')
            ++a;
        while (*b == ' ')
            ++b;
        if (lower(*a) != lower(*b))
            return false;
        if (*a == 0)
            return true;
        ++a;
        ++b;
    }
}

// The read ahead of the font configuration; the process waits for it at its end at the latest.
struct FontConfigReader {
    std::mutex mutex;
    HelperThread thread;
    bool started = false;
    void await()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        thread.join();
    }
};

FontConfigReader &fontConfigReader()
{
    static FontConfigReader reader;
    return reader;
}

} // namespace
#endif

void StartReadingFontConfig()
{
#ifdef TL310_HAVE_FONTCONFIG
    FontConfigReader &reader = fontConfigReader();
    const std::lock_guard<std::mutex> lock(reader.mutex);
    if (reader.started)
        return;
    reader.started = true;
    try {
        reader.thread = HelperThread([] { FcInit(); });
    } catch (const std::system_error &) {
        // No thread: the first question reads the configuration itself.
    }
#endif
}

void AwaitFontConfig()
{
#ifdef TL310_HAVE_FONTCONFIG
    fontConfigReader().await();
#endif
}

QString InstalledFamilyName(const QString &family)
{
#ifdef TL310_HAVE_FONTCONFIG
    // The system's fonts as the font configuration holds them, each with its family names in the
    // font's own order, which is the order its fallback lists give: no substitution takes part.
    // Qt names a family that several foundries make "Family [Foundry]": the family counts.
    QString bare = family;
    const qsizetype open = bare.lastIndexOf(QLatin1String(" ["));
    if (open > 0 && bare.endsWith(QLatin1Char(']')))
        bare.truncate(open);
    const QByteArray name = bare.trimmed().toUtf8();
    const auto *wanted = reinterpret_cast<const FcChar8 *>(name.constData());
    AwaitFontConfig();
    FcFontSet *fonts = FcConfigGetFonts(nullptr, FcSetSystem);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8 *value = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &value) == FcResultMatch; ++k) {
            if (!sameFamily(value, wanted))
                continue;
            FcChar8 *first = nullptr;
            FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &first);
            return QString::fromUtf8(reinterpret_cast<const char *>(first));
        }
    }
    return {};
#else
    return QFontDatabase::hasFamily(family) ? family : QString();
#endif
}
