#include "platform/InstalledFonts.h"

#ifdef TL310_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>

#include <QByteArray>
#else
#include <QFontDatabase>
#endif

bool FontFamilyInstalled(const QString &family)
{
#ifdef TL310_HAVE_FONTCONFIG
    // A listing of the fonts whose family names include this one: no substitution takes part.
    // Qt names a family that several foundries make "Family [Foundry]": the family counts.
    QString bare = family;
    const qsizetype open = bare.lastIndexOf(QLatin1String(" ["));
    if (open > 0 && bare.endsWith(QLatin1Char(']')))
        bare.truncate(open);
    const QByteArray name = bare.trimmed().toUtf8();
    FcPattern *pattern = FcPatternCreate();
    FcObjectSet *objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    bool found = false;
    if (pattern && objects &&
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name.constData()))) {
        if (FcFontSet *fonts = FcFontList(nullptr, pattern, objects)) {
            found = fonts->nfont > 0;
            FcFontSetDestroy(fonts);
        }
    }
    if (objects)
        FcObjectSetDestroy(objects);
    if (pattern)
        FcPatternDestroy(pattern);
    return found;
#else
    return QFontDatabase::hasFamily(family);
#endif
}
