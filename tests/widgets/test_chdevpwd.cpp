// The device-password dialog on its own: what it lets through and when it closes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <gtest/gtest.h>

#include "widgets/ChDevPwd.h"
#include "platform/TL_Consts.h"
#include "support/ScriptedOperator.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Twelve hex digits, so the old-password entry is already complete and the new entries alone
// decide whether OK is enabled.
const QString kKey = QStringLiteral("3A5C7E91B2D4");

// Each test starts with the old password filled and both new entries empty, because showing the
// dialog clears those two. Text for them must therefore be set after SetUp has run, which is when
// test bodies call type().
class ChDevPwd : public ::testing::Test {
  protected:
    void SetUp() override
    {
        dlg.OldPw->setText(kKey);
        dlg.show();
    }
    // Sets the texts directly instead of sending key events, so the key filter plays no part here.
    void type(const QString &newPw, const QString &repeat)
    {
        dlg.NewPw->setText(newPw);
        dlg.RpNewPw->setText(repeat);
    }

    // Declared before dlg, so it is constructed first and outlives the dialog. The message boxes
    // that the dialog raises are read back from its boxes list.
    ScriptedOperator user;
    TfrmChDevPwd dlg{nullptr};
};

struct LengthCase {
    int oldLen, newLen, repeatLen;
    bool okEnabled;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LengthCase. A failing case then prints as, for example, 11/12/12.
void PrintTo(const LengthCase &c, std::ostream *os)
{
    *os << c.oldLen << "/" << c.newLen << "/" << c.repeatLen;
}

class OkButton : public ChDevPwd, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(OkButton, EnabledExactlyWhenAllThreeHoldTwelveCharacters)
{
    const LengthCase &c = GetParam();
    // Different texts of the right length still enable the button; the click checks them.
    dlg.OldPw->setText(QString(c.oldLen, QLatin1Char('A')));
    dlg.NewPw->setText(QString(c.newLen, QLatin1Char('B')));
    dlg.RpNewPw->setText(QString(c.repeatLen, QLatin1Char('C')));
    EXPECT_EQ(dlg.BtOK->isEnabled(), c.okEnabled);
}

// Each entry in turn is one character short at 11. 12/0/0 is the state right after showing, and
// 0/12/12 has only the old password missing.
INSTANTIATE_TEST_SUITE_P(ChDevPwd, OkButton,
                         ::testing::Values(LengthCase{12, 12, 12, true}, LengthCase{11, 12, 12, false},
                                           LengthCase{12, 11, 12, false}, LengthCase{12, 12, 11, false},
                                           LengthCase{12, 0, 0, false}, LengthCase{0, 12, 12, false}));

TEST_F(ChDevPwd, ShowingEmptiesTheNewEntriesAndFocusesTheOldPassword)
{
    // The fixture's dialog is already visible, so a second one is needed to fill the entries
    // before the first show.
    TfrmChDevPwd fresh(nullptr);
    EXPECT_FALSE(fresh.BtOK->isEnabled());
    fresh.OldPw->setText(kKey);
    fresh.NewPw->setText(QStringLiteral("111111111111"));
    fresh.RpNewPw->setText(QStringLiteral("111111111111"));
    // Without this the later check for a disabled button could pass even if the button had never
    // been enabled.
    ASSERT_TRUE(fresh.BtOK->isEnabled());

    fresh.show();

    EXPECT_EQ(fresh.OldPw->text(), kKey);
    EXPECT_TRUE(fresh.NewPw->text().isEmpty());
    EXPECT_TRUE(fresh.RpNewPw->text().isEmpty());
    EXPECT_FALSE(fresh.BtOK->isEnabled());
    EXPECT_EQ(fresh.focusWidget(), fresh.OldPw);
}

TEST_F(ChDevPwd, EntriesDifferingOnlyInCaseAreAMismatchAndTheDialogStaysOpen)
{
    type(QStringLiteral("ABCDEF012345"), QStringLiteral("abcdef012345"));
    ASSERT_TRUE(dlg.BtOK->isEnabled());

    dlg.BtOK->click();

    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].text, U(sPwdMismatch));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONINFORMATION);
    EXPECT_EQ(user.boxes[0].caption, U(sCaptionInfo));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);

    // Correcting the repeat alone is enough for the second click to be accepted. The box count
    // staying at 1 shows that no further message came up.
    dlg.RpNewPw->setText(QStringLiteral("ABCDEF012345"));
    dlg.BtOK->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(user.boxes.size(), 1u);
}

TEST_F(ChDevPwd, OnlyHexDigitsCanBeTypedOrPasted)
{
    for (QLineEdit *e : {dlg.OldPw, dlg.NewPw, dlg.RpNewPw}) {
        // The old password starts with twelve characters, the maximum length, so typed keys would
        // have no room without this.
        e->clear();
        // G, the hyphen, Z and the space are dropped one by one, which leaves 0, a, f and 9.
        QTest::keyClicks(e, QStringLiteral("0aG-fZ 9"));
        EXPECT_EQ(e->text(), QStringLiteral("0af9")) << e->objectName().toStdString();
        QTest::keyClick(e, Qt::Key_Backspace);
        EXPECT_EQ(e->text(), QStringLiteral("0af"));
        // A paste goes round the key filter; the text is refused as a whole.
        e->insert(QStringLiteral("12-4"));
        EXPECT_EQ(e->text(), QStringLiteral("0af"));
    }
}

TEST_F(ChDevPwd, EnterPressesOkOnlyWhenEnabled)
{
    // The repeat entry is still empty, so OK is disabled and Return must leave the dialog open.
    dlg.NewPw->setText(QStringLiteral("0123456789AB"));
    QTest::keyClick(dlg.NewPw, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());

    dlg.RpNewPw->setText(QStringLiteral("0123456789AB"));
    QTest::keyClick(dlg.RpNewPw, Qt::Key_Return);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(ChDevPwd, EscapeAndCancelCloseWithCancel)
{
    type(QStringLiteral("0123456789AB"), QStringLiteral("0123456789AB"));
    QTest::keyClick(dlg.NewPw, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);

    // Escape has left Rejected as the result. -1 is neither dialog code, so the check below can
    // only pass if Cancel sets the result itself.
    dlg.setResult(-1);
    dlg.show();
    dlg.BtCancel->click();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(ChDevPwd, FieldsHideTheirTextAndKeepTheirOrder)
{
    EXPECT_EQ(dlg.windowTitle(), U(sChDevPwdCaption));
    const struct {
        QLineEdit *edit;
        QLabel *label;
        const char *caption, *hint;
    } fields[] = {{dlg.OldPw, dlg.lbOldPw, sLblOldPw, sHintOldPw},
                  {dlg.NewPw, dlg.lbNewPw, sLblNewPw, sHintNewPw},
                  {dlg.RpNewPw, dlg.lbRpNewPw, sLblRpNewPw, sHintRpNewPw}};
    for (const auto &f : fields) {
        SCOPED_TRACE(f.edit->objectName().toStdString());
        EXPECT_EQ(f.label->text(), U(f.caption));
        EXPECT_EQ(f.edit->toolTip(), U(f.hint));
        EXPECT_EQ(f.edit->maxLength(), 12);
        EXPECT_EQ(f.edit->echoMode(), QLineEdit::Password);
        // The mask character is asked of the style with the edit passed in, since a style may
        // answer differently for each widget.
        EXPECT_EQ(f.edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, f.edit), '*');
        EXPECT_FALSE(f.edit->testAttribute(Qt::WA_InputMethodEnabled));
    }
    EXPECT_EQ(dlg.BtOK->text(), U(sBtOK));
    EXPECT_EQ(dlg.BtOK->toolTip(), U(sHintBtOK));
    EXPECT_TRUE(dlg.BtOK->isDefault());
    EXPECT_EQ(dlg.BtCancel->text(), U(sBtCancel));
    EXPECT_EQ(dlg.BtCancel->toolTip(), U(sHintBtCancel));

    // Tab goes from the bottom field upwards, then to the buttons.
    const QWidget *expected[] = {dlg.RpNewPw, dlg.NewPw, dlg.OldPw, dlg.BtOK, dlg.BtCancel};
    const QWidget *w = dlg.RpNewPw;
    for (const QWidget *next : expected) {
        EXPECT_EQ(w, next);
        w = w->nextInFocusChain();
        // The focus chain also holds widgets that take no focus, such as labels, so these are
        // skipped before the next comparison. The chain is circular, so the step after the last
        // button is harmless.
        while (w->focusPolicy() == Qt::NoFocus)
            w = w->nextInFocusChain();
    }
}

} // namespace
