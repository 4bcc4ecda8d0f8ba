// The installed-family check the window's face is chosen with answers as Qt's own check does,
// for a face's own name, its names in other languages and names no font has.
#include <QFontDatabase>
#include <QStringList>
#include <gtest/gtest.h>

#include "platform/InstalledFonts.h"

// The configuration read ahead on its own thread, as the program's main starts it, serves the
// first questions about fonts (asked while it may still be under way) with the answers a read on
// the spot gives; starting it again, or waiting for it again, changes nothing.
TEST(InstalledFonts, ReadAheadAnswersAsAReadOnTheSpot)
{
    StartReadingFontConfig();
    StartReadingFontConfig();
    const QString zenHei = InstalledFamilyName(QStringLiteral("wenquanyi zen hei"));
    const QString missing = InstalledFamilyName(QStringLiteral("No Such Face 4711"));
    AwaitFontConfig();
    AwaitFontConfig();
    EXPECT_EQ(!zenHei.isEmpty(), QFontDatabase::hasFamily(QStringLiteral("WenQuanYi Zen Hei")));
    if (!zenHei.isEmpty()) {
        EXPECT_EQ(zenHei, QStringLiteral("WenQuanYi Zen Hei"));
    }
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_EQ(InstalledFamilyName(QStringLiteral("wenquanyi zen hei")), zenHei);
}

TEST(InstalledFonts, AgreesWithQtForEveryNameOfAFace)
{
    // Every name under which Qt lists a face, and the same names as fontconfig knows them in
    // other languages: the face the tests install is named in English and in Chinese.
    QStringList names = QFontDatabase::families();
    ASSERT_FALSE(names.isEmpty());
    names << QStringLiteral("WenQuanYi Zen Hei") << QString::fromUtf8("文泉驿正黑")
          << QStringLiteral("wenquanyi zen hei") << QString::fromUtf8("宋体") << QStringLiteral("SimSun")
          << QStringLiteral("No Such Face 4711");
    int installed = 0;
    for (const QString &name : names) {
        const bool expected = QFontDatabase::hasFamily(name);
        EXPECT_EQ(!InstalledFamilyName(name).isEmpty(), expected) << name.toStdString();
        installed += expected;
    }
    // The table holds installed faces and missing ones, not only one kind.
    EXPECT_GT(installed, 0);
    EXPECT_LT(installed, names.size());
}

TEST(InstalledFonts, NamesAFaceAsTheFontConfigurationDoesWhateverNameItIsAskedBy)
{
    if (InstalledFamilyName(QStringLiteral("WenQuanYi Zen Hei")).isEmpty())
        GTEST_SKIP() << "the WenQuanYi Zen Hei face is not installed";
    for (const QString &asked : {QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("wenquanyi zen hei"),
                                 QString::fromUtf8("文泉驿正黑"), QStringLiteral("WenQuanYi Zen Hei [WenQ]")})
        EXPECT_EQ(InstalledFamilyName(asked), QStringLiteral("WenQuanYi Zen Hei")) << asked.toStdString();
    EXPECT_TRUE(InstalledFamilyName(QStringLiteral("No Such Face 4711")).isEmpty());
}
