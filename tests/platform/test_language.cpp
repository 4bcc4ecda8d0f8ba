// What the operator reads on the real backend's boxes and dialogs: Chinese, whatever the
// desktop's locale, and never Qt's English.
#include "platform/Language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

#include "platform/Operator.h"
#include "platform/TL_Consts.h"

namespace {

// Opens real dialogs through systemOperator() and reads their texts from inside. Such a call
// blocks until its dialog closes, so whenUp has to be queued first: it runs in the dialog's own
// event loop, hands the widget to the test and dismisses it, and then the call returns. What was
// read is compared with StandardButtonText and searched for the English words listed here.
const QStringList kEnglish = {QStringLiteral("OK"),      QStringLiteral("Cancel"),    QStringLiteral("Yes"),
                              QStringLiteral("No"),      QStringLiteral("Open"),      QStringLiteral("Save"),
                              QStringLiteral("Look in"), QStringLiteral("File name"), QStringLiteral("Undo"),
                              QStringLiteral("Cut"),     QStringLiteral("Paste"),     QStringLiteral("Select All")};

// The mnemonic mark goes first, since "Select &All" would otherwise not match "Select All". The
// search is case-sensitive and finds parts of words, so "Opening" counts as English too.
bool english(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    for (const QString &word : kEnglish)
        if (plain.contains(word))
            return true;
    return false;
}

// Leaves out hidden buttons and those without text. The order is that of the child objects, not of
// the screen, so callers sort before they compare.
QStringList buttonTexts(QWidget *dialog)
{
    QStringList texts;
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text();
    return texts;
}

// Runs `look` on the dialog the backend puts up, then closes it.
void whenUp(std::function<void(QWidget *)> look)
{
    // The timer holds its own copy of look, because whenUp returns before it fires. Variables that
    // look captures by reference must outlive the blocking call that follows.
    QTimer::singleShot(0, [look] {
        QWidget *dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        look(dialog);
        if (auto *d = qobject_cast<QDialog *>(dialog))
            d->reject();
        // A message box is a QDialog as well, so it is rejected above and then has its first
        // button clicked; value(0) gives null if it has no buttons.
        if (auto *box = qobject_cast<QMessageBox *>(dialog))
            if (QAbstractButton *any = box->buttons().value(0))
                any->click();
    });
}

class ProgramLanguage : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the dialogs are built with the translation
    // already in place.
    static void SetUpTestSuite() { ASSERT_TRUE(InstallProgramLanguage()) << "Qt's Chinese translation is missing"; }
};

TEST_F(ProgramLanguage, EveryBoxsButtonsAreChinese)
{
    const struct {
        int flags;
        std::vector<QDialogButtonBox::StandardButton> buttons;
    } cases[] = {
        {MB_OK, {QDialogButtonBox::Ok}},
        {MB_YESNO, {QDialogButtonBox::Yes, QDialogButtonBox::No}},
        {MB_YESNOCANCEL, {QDialogButtonBox::Yes, QDialogButtonBox::No, QDialogButtonBox::Cancel}},
        {1, {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        QStringList shown;
        whenUp([&](QWidget *box) { shown = buttonTexts(box); });
        systemOperator().messageBox(nullptr, QStringLiteral("文字"), QStringLiteral("提示"), c.flags);
        QStringList expected;
        for (auto b : c.buttons)
            expected << StandardButtonText(b);
        // Sorting both lists makes the check one of which buttons there are, not of their order.
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected);
        for (const QString &t : shown)
            EXPECT_FALSE(english(t)) << t.toStdString();
    }
    // Only the first two characters count, since a mnemonic may follow: 确定(&O) is reduced to 确定.
    EXPECT_EQ(QString(StandardButtonText(QDialogButtonBox::Ok)).remove(QLatin1Char('&')).left(2),
              QString::fromUtf8("确定"));
    EXPECT_EQ(StandardButtonText(QDialogButtonBox::Cancel).left(2), QString::fromUtf8("取消"));
}

TEST_F(ProgramLanguage, TheInputDialogAndTheFieldsContextMenuAreChinese)
{
    QStringList shown, menu;
    whenUp([&](QWidget *dialog) {
        shown = buttonTexts(dialog);
        auto *field = dialog->findChild<QLineEdit *>();
        ASSERT_NE(field, nullptr);
        // The caller owns the menu this returns. The texts are copied out before the pointer frees
        // it.
        std::unique_ptr<QMenu> m(field->createStandardContextMenu());
        for (QAction *a : m->actions())
            if (!a->isSeparator())
                menu << a->text();
    });
    QString value = QStringLiteral("9600");
    // whenUp rejects the dialog, so the query must return false and leave the 9600 in value
    // untouched.
    EXPECT_FALSE(systemOperator().inputQuery(nullptr, QString::fromUtf8(TL_Consts::sBaudCaption),
                                             QString::fromUtf8(TL_Consts::sBaudPrompt), value));
    EXPECT_EQ(value, QStringLiteral("9600"));
    shown.sort();
    QStringList expected{StandardButtonText(QDialogButtonBox::Ok), StandardButtonText(QDialogButtonBox::Cancel)};
    expected.sort();
    EXPECT_EQ(shown, expected);
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(menu.isEmpty());
    for (const QString &t : menu)
        EXPECT_FALSE(english(t)) << t.toStdString();
}

TEST_F(ProgramLanguage, FileDialogsAreQtsOwnInChinese)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("card.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 11564 bytes, in a file whose name fits the *.bin filter, so the dialogs have an entry to
    // list.
    file.write(QByteArray(11 * 1024 + 300, '\0'));
    file.close();
    for (bool save : {false, true}) {
        SCOPED_TRACE(save);
        QStringList texts;
        bool qtsOwn = false;
        whenUp([&](QWidget *dialog) {
            auto *fd = qobject_cast<QFileDialog *>(dialog);
            ASSERT_NE(fd, nullptr);
            // The test can read texts only from Qt's own dialog, whose buttons and labels are
            // child widgets; a native one would not offer them.
            qtsOwn = fd->testOption(QFileDialog::DontUseNativeDialog);
            texts = buttonTexts(dialog);
            for (QLabel *l : dialog->findChildren<QLabel *>())
                texts << l->text();
        });
        const QString chosen =
            save
                ? systemOperator().saveFileName(nullptr, dir.path(), QString(), QStringLiteral("Dump (*.bin)"), nullptr)
                : systemOperator().openFileName(nullptr, dir.path(), QString(), QStringLiteral("Dump (*.bin)"));
        // A rejected dialog gives an empty name, for opening and saving alike.
        EXPECT_TRUE(chosen.isEmpty());
        EXPECT_TRUE(qtsOwn);
        EXPECT_TRUE(texts.contains(StandardButtonText(QDialogButtonBox::Cancel)));
        for (const QString &t : texts)
            EXPECT_FALSE(english(t)) << t.toStdString();
    }
}

} // namespace
