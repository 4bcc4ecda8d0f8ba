// The single-card box: the three styles and their field rules, the money and times checks on
// leaving a field, and the group controls.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {
QString U(const char *s)
{
    return QString::fromUtf8(s);
}
} // namespace

class CardStylesTest : public WindowFixture {
  protected:
    // This method hides the fixture's member of the same name, so a test here can't call
    // window.reset() unqualified as the write tests do. Boxes are cleared after construction, so a
    // test counts just what its own steps raise.
    TfrmMain &window()
    {
        writeFile("Models.ini", "TL-310=310\n");
        TfrmMain &w = makeWindow();
        user.boxes.clear();
        return w;
    }

    // The operator picks a style in the single-card box.
    static void pickStyle(TfrmMain &w, int item)
    {
        w.cbCardStyle->setCurrentIndex(item);
        // A changed index alone does not apply the field rules, so the handler is called by hand,
        // after the index it has to read.
        w.cbCardStyleChange();
    }
};

TEST_F(CardStylesTest, EachStyleSetsItsFieldRules)
{
    TfrmMain &w = window();
    // Item 1 goes first so that each later case has something to change: 0 takes the length from
    // 14 back to 7 and enables money, 2 brings out the overdraft password.
    struct Case {
        int item, maxLength;
        bool moneyEnabled, overPwdShown;
    } cases[] = {{1, 14, false, false}, {0, 7, true, false}, {2, 7, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        pickStyle(w, c.item);
        EXPECT_EQ(w.meCardNo->maxLength(), c.maxLength);
        EXPECT_EQ(w.meMoney->isEnabled(), c.moneyEnabled);
        EXPECT_EQ(w.lbMoney->isEnabled(), c.moneyEnabled);
        // isHidden() looks at the widget's own state; isVisible() would also be false whenever the
        // window itself is not shown.
        EXPECT_EQ(!w.edOverPwd->isHidden(), c.overPwdShown);
        EXPECT_EQ(!w.lbOverPwd->isHidden(), c.overPwdShown);
        EXPECT_EQ(w.cbCardStyleB->currentIndex(), c.item);
    }
}

TEST_F(CardStylesTest, LongStyleZeroesMoneyAndStandardCutsTheNumber)
{
    TfrmMain &w = window();
    w.meMoney->setText(QStringLiteral("12.5"));
    pickStyle(w, 1);
    EXPECT_EQ(w.meMoney->text(), QStringLiteral("0"));
    QTest::keyClicks(w.meCardNo, QStringLiteral("A0010020030040099"));
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("A0010020030040"));

    EXPECT_TRUE(w.lbBatchSummary->text().isEmpty());
    pickStyle(w, 0);
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("A001002"));
    // The cut is said where the operator looks for what happened, before any write.
    EXPECT_EQ(w.lbBatchSummary->text(), U("卡号 A0010020030040 超过 7 个字符, 已截为 A001002"));
    EXPECT_EQ(w.meMoney->text(), QStringLiteral("0"));
    EXPECT_TRUE(w.meMoney->isEnabled());
    QTest::keyClicks(w.meCardNo, QStringLiteral("9"));
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("A001002"));
}

TEST_F(CardStylesTest, BatchListMirrorsWithoutApplyingTheRules)
{
    TfrmMain &w = window();
    pickStyle(w, 0);
    w.meMoney->setText(QStringLiteral("3"));
    w.cbCardStyleB->setCurrentIndex(1);
    w.cbCardStyleBChange();
    EXPECT_EQ(w.cbCardStyle->currentIndex(), 1);
    // The single-card box keeps the rules of its previous style.
    EXPECT_EQ(w.meCardNo->maxLength(), 7);
    // Picking item 1 in the single-card box itself would have made this 0.
    EXPECT_EQ(w.meMoney->text(), QStringLiteral("3"));
    EXPECT_TRUE(w.meMoney->isEnabled());
}

TEST_F(CardStylesTest, MoneyCheckOnLeavingTheField)
{
    TfrmMain &w = window();
    // 6553.5 is 65535 tenths, the last amount accepted; 6553.6 would be 65536. Empty text is an
    // error here, not zero.
    struct Case {
        const char *text;
        const char *error; // null: accepted
    } cases[] = {
        {"6553.5", nullptr},
        {"0", nullptr},
        {"6553.6", "卡金额最大不能超过 6553.5 元"},
        {"-1", sMoneyNegative},
        {"", "“”不是有效的浮点数值。"},
        {"1.2.3", "“1.2.3”不是有效的浮点数值。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        user.boxes.clear();
        w.meMoney->setText(U(c.text));
        w.meMoney->deselect();
        RunGuarded([&] { w.meMoneyExit(); });
        if (!c.error) {
            EXPECT_TRUE(user.boxes.empty());
            continue;
        }
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].text, U(c.error));
        EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR | MB_OK);
        // The wrong value stays for the operator to correct.
        EXPECT_EQ(w.meMoney->text(), U(c.text));
    }
    w.meMoney->setText(QStringLiteral("7000"));
    RunGuarded([&] { w.meMoneyExit(); });
    // A refused value is selected whole, so the next key typed replaces it.
    EXPECT_EQ(w.meMoney->selectedText(), QStringLiteral("7000"));
}

TEST_F(CardStylesTest, TimesCheckOnLeavingTheField)
{
    TfrmMain &w = window();
    // Empty times are refused on leaving the field, whereas the write action sends them as 0 when
    // the field was not left.
    struct Case {
        const char *text;
        const char *error;
    } cases[] = {
        {"65535", nullptr},
        {"65536", "充值次数必须小于等于 65535"},
        {"", "“”不是有效的整数值。"},
        {"1.5", "“1.5”不是有效的整数值。"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        user.boxes.clear();
        w.edTimes->setText(U(c.text));
        RunGuarded([&] { w.edTimesExit(); });
        if (!c.error) {
            EXPECT_TRUE(user.boxes.empty());
            continue;
        }
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].text, U(c.error));
    }
}

TEST_F(CardStylesTest, GroupCheckEnablesTheGroupControls)
{
    TfrmMain &w = window();
    EXPECT_FALSE(w.cbGroupStation->isEnabled());
    w.cbGroupCheck->setChecked(true);
    EXPECT_TRUE(w.cbGroupStation->isEnabled());
    EXPECT_TRUE(w.edGroupId->isEnabled());
    w.cbGroupCheck->setChecked(false);
    EXPECT_FALSE(w.cbGroupStation->isEnabled());
    EXPECT_FALSE(w.edGroupId->isEnabled());
    // The check box must stay usable, otherwise the group could not be switched on again.
    EXPECT_TRUE(w.cbGroupCheck->isEnabled());
}
