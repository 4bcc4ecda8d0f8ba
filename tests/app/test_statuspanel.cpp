// The status panel tells the operator what the window knows: the connection it holds, and what the
// last card, sector or batch action came to.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

constexpr int32_t kH = 7;

} // namespace

class StatusPanel : public WindowFixture {
  protected:
    TfrmMain &connected()
    {
        writeFile("Models.ini", "TL-310A=310\r\n");
        TfrmMain &w = makeWindow();
        issuerConnects(kH);
        issuerIsModel(310, 1.5, 0);
        w.cbComPort->setCurrentIndex(2);
        w.edClock_id->setText(QStringLiteral("26"));
        TfrmMain::Execute(w.actConnect);
        user.boxes.clear();
        return w;
    }
    static QString outcome(const TfrmMain &w) { return w.lbBatchSummary->text(); }
};

TEST_F(StatusPanel, ShowsTheConnectionUntilItEnds)
{
    writeFile("Models.ini", "TL-310A=310\r\n");
    TfrmMain &before = makeWindow();
    EXPECT_EQ(before.lbConnection->text(), U("未联机"));
    EXPECT_TRUE(before.Panel2->isAncestorOf(before.lbConnection));
    window.reset();

    TfrmMain &w = connected();
    ASSERT_TRUE(IsValidHandle(w.DeviceSession.Handle));
    EXPECT_EQ(w.lbConnection->text(), U("已联机: COM3, %1 bps, 机号 26, TL-310AD 1.50").arg(w.DeviceSession.BaudRate));
    TfrmMain::Execute(w.actDisConnect);
    EXPECT_EQ(w.lbConnection->text(), U("未联机"));
}

TEST_F(StatusPanel, CardActionsSayWhatHappened)
{
    TfrmMain &w = connected();
    w.cbCardStyle->setCurrentIndex(0);
    w.cbCardStyleChange();
    w.meCardNo->setText(QStringLiteral("1001"));
    w.meName->setText(U("张三"));

    // The newer model finds a card and writes it.
    ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault(Return(true));
    ON_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
    EXPECT_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce(Return(true));
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_EQ(outcome(w), U("写卡成功: 1001 张三"));

    // A failed write the operator gives up on.
    EXPECT_CALL(mock, WriteICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillRepeatedly(Return(false));
    user.answer(IDNO);
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_EQ(outcome(w), U("写卡: 未写卡"));

    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillOnce(Return(false));
    TfrmMain::Execute(w.actReadCardInfo);
    EXPECT_EQ(outcome(w), U("读卡: 未读到卡"));

    EXPECT_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _))
        .WillOnce([](int32_t, char *cardNo, char *name, auto...) {
            std::strcpy(cardNo, "2002");
            std::strcpy(name, "LI");
            return true;
        });
    TfrmMain::Execute(w.actReadCardInfo);
    EXPECT_EQ(outcome(w), U("读卡: 2002 LI"));

    EXPECT_CALL(mock, ReadICCardSerialNo(kH, _, 1))
        .WillOnce(DoAll(SetArgPointee<1>(int64_t(3735928559)), Return(true)))
        .WillOnce(Return(false));
    w.btnICSerialNoClick();
    EXPECT_EQ(outcome(w), U("序列号: 3735928559"));
    w.btnICSerialNoClick();
    EXPECT_EQ(outcome(w), U("序列号: 未读到卡"));
}

TEST_F(StatusPanel, SectorActionsCountWhatReachedTheCard)
{
    TfrmMain &w = connected();
    w.edSectNo->setText(QStringLiteral("1"));
    // Blocks 4 and 5 clear, block 6 does not.
    EXPECT_CALL(mock, WriteCardMessage(kH, _, _)).WillRepeatedly(Return(true));
    EXPECT_CALL(mock, WriteCardMessage(kH, _, 6)).WillRepeatedly(Return(false));
    TfrmMain::Execute(w.actClearSect);
    EXPECT_EQ(outcome(w), U("扇区初始化: 成功 2 块, 共 3 块"));

    EXPECT_CALL(mock, WriteICCardPassWord(kH, _, _)).WillOnce(Return(true));
    w.edICCardPwdA->setText(QStringLiteral("A0A1A2A3A4A5"));
    TfrmMain::Execute(w.actSetSectPwd);
    EXPECT_EQ(outcome(w), U("扇区密码修改: 成功"));
}
