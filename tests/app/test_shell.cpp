// The window as it starts: title, lists, actions, the machine-number pair, the sector page's
// set-up on a page change, and the message boxes with the hint window.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QRect>
#include <QTest>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "platform/Errors.h"
#include "platform/InstalledFonts.h"
#include "widgets/Hints.h"
#include "platform/Messages.h"
#include "app/Startup.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "support/FakeCodePages.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {
// Takes the bytes as UTF-8, so the Chinese literals and the TL_Consts strings passed through here
// must be in that encoding.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Returns the texts in row order, so one comparison with an expected list checks count, order and
// wording together; an empty box gives an empty list.
QStringList items(QComboBox *c)
{
    QStringList r;
    for (int i = 0; i < c->count(); ++i)
        r << c->itemText(i);
    return r;
}
} // namespace

// Adds nothing to the fixture but a suite name. The tests below that need no main window use plain
// TEST and bring their own ScriptedOperator.
class ShellTest : public WindowFixture {};

TEST_F(ShellTest, TitlePortsAndDefaults)
{
    // The file has to exist before the window is made, because the model list is read during
    // start-up; without it a box would be recorded and the check for no boxes below would fail.
    writeFile("Models.ini", "A=1\nB=2\nC=3\n");
    TfrmMain &w = makeWindow();
    EXPECT_EQ(w.windowTitle(), U("TL-310 发卡器接口测试软件-Ver 1.01"));
    EXPECT_EQ(QApplication::applicationName(), w.windowTitle());
    ASSERT_EQ(w.cbComPort->count(), 16);
    EXPECT_EQ(w.cbComPort->itemText(0), "COM1");
    EXPECT_EQ(w.cbComPort->itemText(15), "COM16");
    EXPECT_EQ(w.cbComPort->currentIndex(), 0);
    EXPECT_EQ(items(w.cbComRate), QStringList({"9600", "19200", "38400", "57600"}));
    EXPECT_EQ(w.cbComRate->currentText(), "9600");
    // The automatic entry takes row 0, so a model stands one row lower here than in ModelList:
    // "A=1" is ModelList entry 0 but row 1 of the box.
    EXPECT_EQ(items(w.cbModel), QStringList({U(sModelAuto), "A", "B", "C"}));
    EXPECT_EQ(w.cbModel->currentIndex(), 0);
    EXPECT_EQ(w.ModelList, QStringList({"A=1", "B=2", "C=3"}));
    EXPECT_EQ(w.PageControl1->currentIndex(), 0);
    // The session counts ports from 1 and the box counts rows from 0, so row 0, "COM1", is Port 1.
    EXPECT_EQ(w.DeviceSession.Port, 1);
    EXPECT_EQ(w.DeviceSession.BaudRate, 9600);
    EXPECT_TRUE(w.stModel->text().isEmpty());
    EXPECT_TRUE(user.boxes.empty());
    // Hidden and disabled at start.
    EXPECT_TRUE(w.PB->isHidden());
    // isHidden is true for a child only if it was hidden itself; isVisible would also be false
    // merely because the window is not on screen.
    EXPECT_TRUE(w.edOverPwd->isHidden());
    EXPECT_TRUE(w.btnReadFile->isHidden());
    EXPECT_FALSE(w.edListFile->isEnabled());
    EXPECT_FALSE(w.edSect0->isEnabled());
    EXPECT_FALSE(w.edSect3->isEnabled());
    EXPECT_FALSE(w.cbGroupStation->isEnabled());
    EXPECT_FALSE(w.edGroupId->isEnabled());
    for (QLineEdit *e : {w.edDevicePwd, w.edICCardPwdA, w.edICCardPwdB, w.edBCardPwdA, w.edBCardPwdB}) {
        // text() gives the real content even in password mode, where displayText() would give the
        // mask characters.
        EXPECT_EQ(e->text(), U(sDefaultKey)) << e->objectName().toStdString();
        EXPECT_EQ(e->echoMode(), QLineEdit::Password);
        EXPECT_EQ(e->maxLength(), 12);
    }
}

// The model panel asks for no room of its own while it is empty: the window's controls stand
// where they stand with a model's name in it, before, during and after.
TEST_F(ShellTest, TheModelPanelKeepsEveryControlInPlaceWithAndWithoutAName)
{
    TfrmMain &w = makeWindow();
    w.show();
    // The first measurement needs a finished layout, so the test waits until the window is really
    // on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Positions are mapped to the window, since a control's own position is relative to its parent
    // and would hide the move of a whole container. Lists are compared entry by entry, which works
    // because findChildren keeps its order while no control is added or removed.
    const auto places = [&w] {
        std::vector<QRect> r;
        for (QWidget *c : w.tsConnection->findChildren<QWidget *>())
            r.push_back(QRect(c->mapTo(&w, QPoint(0, 0)), c->size()));
        return r;
    };
    const std::vector<QRect> empty = places();
    w.stModel->setText(QStringLiteral("TL-310AD 1.50"));
    // A changed label only posts a layout request. Without handling the pending events the places
    // would be read before the layout had reacted, and the comparison would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(places(), empty);
    w.stModel->clear();
    QCoreApplication::processEvents();
    EXPECT_EQ(places(), empty);
    EXPECT_EQ(w.stModel->font().pixelSize(), 15);
}

// The window's face is the Song face at 12 pixels, or where the system lacks it an installed face
// of those that stand in for it; the 15-pixel texts are in the same face.
TEST_F(ShellTest, WindowFaceAndItsLargerTexts)
{
    InstallFontFallbacks();
    TfrmMain &w = makeWindow();
    const QString family = w.font().family();
    EXPECT_EQ(w.font().pixelSize(), 12);
    // The first installed of the Song face and its stand-ins, named as the font configuration
    // names it (whatever the case of the stand-ins' list).
    QStringList candidates = QFont::substitutes(U(sFontName));
    // The substitutes do not include the face they replace, so it is put in front; find_if then
    // prefers the Song face whenever it is installed.
    candidates.prepend(U(sFontName));
    const auto installed = std::find_if(candidates.begin(), candidates.end(),
                                        [](const QString &f) { return QFontDatabase::hasFamily(f); });
    if (installed == candidates.end()) {
        // With no candidate installed the window's font still carries the name that was asked for.
        EXPECT_EQ(family, U(sFontName));
    } else {
        EXPECT_EQ(family.toLower(), installed->toLower()) << family.toStdString();
        EXPECT_EQ(family, InstalledFamilyName(*installed));
    }
    // The list type is written out because braces alone deduce a type only when all the pointers
    // have the same one; here each is converted to QWidget*.
    for (QWidget *big : std::initializer_list<QWidget *>{w.stModel, w.edSectNo, w.edSect0, w.edSect3}) {
        EXPECT_EQ(big->font().family(), family) << big->objectName().toStdString();
        EXPECT_EQ(big->font().pixelSize(), 15) << big->objectName().toStdString();
    }
    EXPECT_TRUE(w.edSectNo->font().bold());
    EXPECT_FALSE(w.stModel->font().bold());
}

TEST_F(ShellTest, ModelListEdgeCases)
{
    {
        writeFile("Models.ini", "A=1\nnoequals\nB=2\n");
        TfrmMain &w = makeWindow();
        // The line without an equals sign keeps its row with an empty text: A is row 1, the empty
        // entry row 2 and B row 3.
        EXPECT_EQ(items(w.cbModel), QStringList({U(sModelAuto), "A", "", "B"}));
    }
    {
        // An empty file counts as present: only the automatic entry is left and no box appears,
        // whereas a missing file is reported.
        writeFile("Models.ini", "");
        TfrmMain &w = makeWindow();
        EXPECT_EQ(items(w.cbModel), QStringList({U(sModelAuto)}));
        EXPECT_TRUE(user.boxes.empty());
    }
}

TEST_F(ShellTest, ModelListIsDecodedLikeTheCardList)
{
    // Fixes the code page for the whole test, so the expected names do not depend on the machine's
    // own setting. It has to outlive every window made in the loop.
    FakeCodePages gb(936);
    // Writes the byte order mark and then each unit low byte first: "=" becomes 3D 00. The bytes
    // are appended one by one so that the zero bytes are kept.
    auto utf16le = [](const QString &text) {
        QByteArray out("\xFF\xFE");
        for (QChar c : text)
            out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        return out;
    };
    // The models are listed without the automatic entry. The first file as a whole is not valid
    // UTF-8, but the second holds only the pair that is, and must still be read in the code page.
    // A reader that took everything well-formed as UTF-8 would pass the first case and fail the
    // second.
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList models;
    } cases[] = {
        // "甲型" and "郑伟" in GB2312; the second pair is also well-formed UTF-8.
        {"code page",
         QByteArray("\xBC\xD7\xD0\xCD=310\r\n\xD6\xA3\xCE\xB0=1\r\n"),
         {QStringLiteral("甲型"), QStringLiteral("郑伟")}},
        {"code page, one short line", QByteArray("\xD6\xA3\xCE\xB0=1"), {QStringLiteral("郑伟")}},
        {"UTF-8", QStringLiteral("读卡器=310\nB=2\n").toUtf8(), {QStringLiteral("读卡器"), "B"}},
        {"UTF-8 with its mark",
         QByteArray("\xEF\xBB\xBF") + QStringLiteral("乙=2\r\n").toUtf8(),
         {QStringLiteral("乙")}},
        {"UTF-16", utf16le(QStringLiteral("丙=3\r\nC=4")), {QStringLiteral("丙"), "C"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile("Models.ini", c.bytes);
        TfrmMain &w = makeWindow();
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_EQ(items(w.cbModel), QStringList{U(sModelAuto)} + c.models);
        // Stops here on an empty list, because first() on the next line needs at least one entry.
        ASSERT_FALSE(w.ModelList.isEmpty());
        // Compares the part before the first equals sign, so ModelList itself must be decoded
        // properly, not just the texts in the box.
        EXPECT_EQ(w.ModelList.first().section(QLatin1Char('='), 0, 0), c.models.first());
        // Destroys the window before the next case rewrites the file; w must not be used after
        // this.
        window.reset();
    }
}

TEST_F(ShellTest, MissingModelsFileIsReportedAndStartUpGoesOn)
{
    TfrmMain &w = makeWindow();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_TRUE(user.boxes[0].text.contains("Models.ini"));
    // This box carries the window's title, not the caption that ShowMsg picks for an error icon.
    EXPECT_EQ(user.boxes[0].caption, w.windowTitle());
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR);
    EXPECT_EQ(items(w.cbModel), QStringList({U(sModelAuto)}));
    EXPECT_EQ(w.cbComPort->count(), 16);
}

TEST_F(ShellTest, MachineNumberPair)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    EXPECT_EQ(w.edClock_id->text(), "01");
    EXPECT_EQ(w.udClock_id->position(), 1);

    struct Case {
        const char *typed, *shown;
        int position;
    };
    // The edit shows the value as two upper-case hexadecimal digits and the up-down holds it as a
    // number: "ff" is 15 * 16 + 15 = 255, the highest value the pair takes.
    for (const Case &c : {Case{"7", "07", 7}, Case{"a", "0A", 10}, Case{"ff", "FF", 255}}) {
        w.edClock_id->setText(c.typed);
        // The exit handler is called directly, since setText does not move the focus and so would
        // not trigger it.
        w.edClock_idExit();
        EXPECT_EQ(w.edClock_id->text(), c.shown) << c.typed;
        EXPECT_EQ(w.udClock_id->position(), c.position) << c.typed;
    }
    // Stepping up from FF is refused and changes nothing.
    EXPECT_FALSE(w.udClock_idChangingEx(256));
    w.udClock_id->setPosition(256);
    EXPECT_EQ(w.udClock_id->position(), 255);
    EXPECT_EQ(w.edClock_id->text(), "FF");
    // Same value typed differently: the text stays as typed.
    w.udClock_id->setPosition(10);
    w.edClock_id->setText("a");
    // The text is rewritten only when the value changes. Earlier "a" followed 7 and became "0A";
    // here the position is already 10, so "a" stays.
    w.edClock_idExit();
    EXPECT_EQ(w.edClock_id->text(), "a");
    // Not hexadecimal: the invalid-number error, the up-down keeps its value.
    w.edClock_id->setText("");
    w.edClock_id->setFocus();
    // Drops earlier boxes so that the count below covers this error alone.
    user.boxes.clear();
    // The handler's failure is caught by RunGuarded and ends as one error box instead of leaving
    // the test as an exception.
    RunGuarded([&] { w.edClock_idExit(); });
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR);
    EXPECT_EQ(w.udClock_id->position(), 10);
}

TEST_F(ShellTest, SectorPageFollowsTheSessionBlockCode)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    struct Case {
        int code, sector;
        bool block0Enabled;
    };
    // Codes 9 and 73, which is 64 + 9, must lead to the same sector 2. The last case repeats the
    // first to show that the block 0 field is disabled again on returning to sector 0 after it has
    // been enabled.
    for (const Case &c : {Case{2, 0, false}, Case{9, 2, true}, Case{73, 2, true}, Case{2, 0, false}}) {
        // Goes back to the first page because selecting the page that is already current emits no
        // change, and the set-up would not run. The block code is set in between, so that the
        // change finds it.
        w.PageControl1->setCurrentIndex(0);
        w.DeviceSession.BlockCode = c.code;
        w.PageControl1->setCurrentWidget(w.tsMultiSectors);
        EXPECT_EQ(w.udSectNo->position(), c.sector) << c.code;
        EXPECT_EQ(w.edSectNo->text(), QString::number(c.sector)) << c.code;
        EXPECT_EQ(w.edSect0->isEnabled(), c.block0Enabled) << c.code;
    }
}

TEST_F(ShellTest, ActionsWithCategoriesCaptionsAndStates)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    struct Def {
        const char *name, *category, *caption;
    };
    const Def defs[] = {
        {"actConnect", "联机操作", "联机"},
        {"actDisConnect", "联机操作", "脱机"},
        {"actSetBaudRate", "联机操作", "修改波特率"},
        {"actSetManagerCard", "联机操作", "修改管理卡"},
        {"actSetDevicePwd", "联机操作", "修改设备密码"},
        {"actExit", "联机操作", "退出(&X)"},
        {"actReadCardInfo", "IC卡信息", "读卡(&R)"},
        {"actWriteCardInfo", "IC卡信息", "写卡(&W)"},
        {"actCardInfoClear", "IC卡扇区操作", "IC卡信息块初始化"},
        {"actClearSect", "IC卡扇区操作", "扇区初始化"},
        {"actSetSectPwd", "IC卡扇区操作", "扇区密码修改"},
        {"actClearCard", "IC卡扇区操作", "整IC卡初始化"},
        {"actSetCardPwd", "IC卡扇区操作", "整IC卡密码修改"},
        {"actSectRead", "IC卡扇区操作", "整扇区读取"},
        {"actSectWrite", "IC卡扇区操作", "整扇区写入"},
        {"actChooseFile", "批量发卡", "选取卡号列表文件"},
        {"actStartWriteCard", "批量发卡", "开始批量发卡"},
    };
    // The size equals the number of rows in the table, so an action added to ActionList1 needs a
    // row here too.
    ASSERT_EQ(w.ActionList1.size(), 17);
    for (const Def &d : defs) {
        auto *a = w.findChild<QAction *>(d.name);
        ASSERT_NE(a, nullptr) << d.name;
        EXPECT_EQ(a->text(), U(d.caption)) << d.name;
        EXPECT_EQ(a->property("category").toString(), U(d.category)) << d.name;
        // At start there is no connection to end, so actDisConnect is the one action in the table
        // that is disabled.
        EXPECT_EQ(a->isEnabled(), QByteArray(d.name) != "actDisConnect") << d.name;
    }
    // Buttons follow their actions.
    EXPECT_EQ(w.btnDisConnect->text(), U("脱机"));
    EXPECT_FALSE(w.btnDisConnect->isEnabled());
    // Changing the action after start-up shows that the button stays tied to it and did not just
    // copy its state once.
    w.actDisConnect->setEnabled(true);
    EXPECT_TRUE(w.btnDisConnect->isEnabled());
}

TEST_F(ShellTest, MenuHoldsTheActionsInOrder)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    auto names = [](QMenu *m) {
        QStringList r;
        // Separators are listed as "-", so the grouping of the menu is checked along with the
        // order.
        for (QAction *a : m->actions())
            r << (a->isSeparator() ? QString("-") : a->objectName());
        return r;
    };
    EXPECT_EQ(w.mnConnection->title(), U("联机操作"));
    // On Linux the port map for the maker's Windows library follows the issuer's own settings;
    // the record of device calls comes last before the exit.
#ifdef _WIN32
    const QStringList connection{"actConnect",      "actDisConnect",  "-", "actSetBaudRate", "actSetManagerCard",
                                 "actSetDevicePwd", "actDeviceCalls", "-", "actExit"};
#else
    const QStringList connection{
        "actConnect", "actDisConnect",  "-", "actSetBaudRate", "actSetManagerCard", "actSetDevicePwd",
        "actPortMap", "actDeviceCalls", "-", "actExit"};
#endif
    EXPECT_EQ(names(w.mnConnection), connection);
    EXPECT_EQ(names(w.mnCardInfo), QStringList({"actReadCardInfo", "actWriteCardInfo"}));
    EXPECT_EQ(names(w.mnSectors),
              QStringList({"actSectRead", "actSectWrite", "-", "actCardInfoClear", "actClearSect", "actClearCard", "-",
                           "actSetSectPwd", "actSetCardPwd", "-", "actWholeCard"}));
    EXPECT_EQ(names(w.mnBatch), QStringList({"actChooseFile", "actStartWriteCard", "-", "actOpenRecordFolder"}));
}

TEST_F(ShellTest, EveryFieldHasAnAccessibleName)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    for (QWidget *wd : w.findChildren<QWidget *>()) {
        // Looks only at named widgets that the Tab key can reach. Names starting with "qt_" belong
        // to helper widgets that Qt creates inside its own controls.
        if (!(wd->focusPolicy() & Qt::TabFocus) || wd->objectName().isEmpty() || wd->objectName().startsWith("qt_"))
            continue;
        // Tab pages and scroll bars can take the focus but are not fields to fill in.
        if (qobject_cast<QTabWidget *>(wd) || wd->inherits("QTabBar") || wd->inherits("QScrollBar"))
            continue;
        EXPECT_FALSE(wd->accessibleName().isEmpty()) << wd->objectName().toStdString();
    }
}

TEST_F(ShellTest, KeyFiltersDropWhatTheFieldDoesNotTake)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    w.show();
    struct Case {
        QLineEdit *field;
        const char *typed, *kept;
    };
    // The filter judges single keys and keeps their case: "0aFgZ 9" loses g, Z and the space. It
    // does not judge the whole text, so "7." may stand although it ends in a point.
    for (const Case &c : {Case{w.edSect1, "0aFgZ 9", "0aF9"}, Case{w.edClock_id, "gZ", ""},
                          Case{w.meMoney, "1a-.5", "1.5"}, Case{w.edTimes, "x7.", "7."}}) {
        c.field->clear();
        // Real key events are needed, since setText would go past a key filter.
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.field->text(), c.kept) << c.typed;
    }
    w.edSect1->setText("AB");
    w.edSect1->setFocus();
    w.edSect1->end(false);
    // Backspace arrives as a key too and has to get through the filter. The cursor was put at the
    // end, so B is removed and A stays.
    QTest::keyClick(w.edSect1, Qt::Key_Backspace);
    EXPECT_EQ(w.edSect1->text(), "A");
}

TEST(MessageBoxes, CaptionsFollowTheIcon)
{
    ScriptedOperator user;
    struct Case {
        int flags;
        const char *caption;
    };
    // The upper hexadecimal digit selects the caption and the lower one, the buttons, has no
    // influence: 0x10 and 0x13 give the same caption. Values without an icon of their own in the
    // list, such as 0x00 and 0x50, get the information caption.
    for (const Case &c : {Case{0x10, "错误"}, Case{0x13, "错误"}, Case{0x23, "确认"}, Case{0x30, "警告"},
                          Case{0x34, "警告"}, Case{0x40, "提示"}, Case{0x00, "提示"}, Case{0x50, "提示"}}) {
        // A box with more than an OK button needs its answer queued before the call; a plain OK
        // box returns IDOK without one.
        if ((c.flags & 0x0F) != 0)
            user.answer(IDCANCEL);
        EXPECT_EQ(ShowMsg("x", c.flags), (c.flags & 0x0F) ? IDCANCEL : IDOK);
        ASSERT_FALSE(user.boxes.empty());
        EXPECT_EQ(user.boxes.back().caption, U(c.caption)) << c.flags;
        EXPECT_EQ(user.boxes.back().flags, c.flags);
    }
    user.answer(IDYES);
    EXPECT_EQ(ShowMsgW(U("写卡号"), 0x23), IDYES);
    EXPECT_EQ(user.boxes.back().caption, U("确认"));
}

TEST(MessageBoxes, ShowResultTexts)
{
    ScriptedOperator user;
    ShowResult(U("设置读写扇区"), false, true);
    ShowResult(U("设置读写扇区"), false, false);
    ShowResult(U("设置读写扇区"), true, false);
    ShowResult(U("设置读写扇区"), true, true);
    // Four calls give three boxes. A failure is shown whatever the last argument is, a success
    // only when that argument is true, so the third call leaves nothing and entry 2 comes from the
    // fourth.
    ASSERT_EQ(user.boxes.size(), 3u);
    EXPECT_EQ(user.boxes[0].text, U("设置读写扇区错误"));
    EXPECT_EQ(user.boxes[0].flags, MB_ICONERROR);
    EXPECT_EQ(user.boxes[1].text, U("设置读写扇区错误"));
    EXPECT_EQ(user.boxes[2].text, U("设置读写扇区成功"));
    EXPECT_EQ(user.boxes[2].caption, U("提示"));
    EXPECT_EQ(user.boxes[2].flags, MB_ICONINFORMATION);
}

TEST_F(ShellTest, HintWindowIsCreatedOnceAndReused)
{
    writeFile("Models.ini", "");
    TfrmMain &w = makeWindow();
    // An earlier test may have left the window behind, and deleting a null pointer does nothing.
    // The next line relies on dlgHints becoming null by itself when the window is destroyed.
    delete dlgHints;
    ASSERT_EQ(dlgHints, nullptr);
    {
        HintsScope hint(&w, U(sPresentCard));
        ASSERT_NE(dlgHints, nullptr);
        EXPECT_TRUE(dlgHints->isVisible());
        EXPECT_EQ(dlgHints->msg->text(), U("请刷卡"));
        // Left in place on purpose: the next scope must clear this second line when it reuses the
        // window.
        dlgHints->msg2->setText("left over");
    }
    // Leaving the scope hides the window but does not destroy it, so the pointer kept here can be
    // compared with the one the next scope uses.
    TdlgHints *first = dlgHints;
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isVisible());
    try {
        HintsScope hint(&w, U(sPresentCard));
        EXPECT_EQ(dlgHints, first);
        EXPECT_TRUE(dlgHints->isVisible());
        EXPECT_TRUE(dlgHints->msg2->text().isEmpty());
        // Leaves the scope by an exception, so the window has to be hidden during unwinding as
        // well, not only on the normal way out.
        throw SilentAbort{};
    } catch (const SilentAbort &) {
    }
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(first->size(), QSize(362, 103));
}
