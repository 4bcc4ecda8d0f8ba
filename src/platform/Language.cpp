/*
 * Makes Chinese the default locale, installs Qt's own Chinese texts and labels standard buttons in
 * Chinese. Both LabelStandardButtons overloads ask StandardButtonText, which tries the installed
 * translation first and falls back on the kButtons table. InstallProgramLanguage needs the
 * application object to exist, since Qt refuses a translator without one.
 */
#include "platform/Language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

struct ButtonText {
    QDialogButtonBox::StandardButton button;
    const char *source; // Qt's own text, as its translation knows it
    const char *chinese;
};

// Qt labels standard buttons through the platform theme's context.
constexpr char kButtonContext[] = "QPlatformTheme";
constexpr ButtonText kButtons[] = {
    {QDialogButtonBox::Ok, "OK", sButtonOk},          {QDialogButtonBox::Cancel, "Cancel", sButtonCancel},
    {QDialogButtonBox::Yes, "&Yes", sButtonYes},      {QDialogButtonBox::No, "&No", sButtonNo},
    {QDialogButtonBox::Close, "Close", sButtonClose}, {QDialogButtonBox::Save, "Save", sButtonSave},
    {QDialogButtonBox::Open, "Open", sButtonOpen},
};

} // namespace

bool InstallProgramLanguage()
{
    static bool installed = false;
    static bool tried = false;
    if (tried)
        return installed;
    // Set before the attempt, so a failed load is not repeated: later calls return the first
    // outcome.
    tried = true;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QLocale::setDefault(chinese);
    // One small file read; kept for the life of the program.
    static QTranslator qtTexts;
    installed = qtTexts.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                QCoreApplication::installTranslator(&qtTexts);
    return installed;
}

QString StandardButtonText(QDialogButtonBox::StandardButton button)
{
    for (const ButtonText &b : kButtons) {
        if (b.button != button)
            continue;
        const QString translated = QCoreApplication::translate(kButtonContext, b.source);
        // A text without a translation comes back as its source, so "Save" returned for "Save"
        // means the table's text is used.
        return translated == QLatin1String(b.source) ? QString::fromUtf8(b.chinese) : translated;
    }
    return {};
}

void LabelStandardButtons(QDialogButtonBox &buttons)
{
    for (QAbstractButton *b : buttons.buttons()) {
        const QString text = StandardButtonText(buttons.standardButton(b));
        // Buttons that are not in kButtons give an empty text and keep the label they have.
        if (!text.isEmpty())
            b->setText(text);
    }
}

void LabelStandardButtons(QMessageBox &box)
{
    for (QAbstractButton *b : box.buttons()) {
        // QMessageBox and QDialogButtonBox give their standard buttons the same values, so the
        // cast keeps the meaning.
        const auto which = static_cast<QDialogButtonBox::StandardButton>(box.standardButton(b));
        const QString text = StandardButtonText(which);
        if (!text.isEmpty())
            b->setText(text);
    }
}
