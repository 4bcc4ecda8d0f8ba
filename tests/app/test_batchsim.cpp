// End to end against the simulated issuer: a card list issued in one batch run, the operator
// presenting each card a little after its question, and every card then read back.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <optional>

#include "simwindow/SimulatorWindow.h"
#include "platform/TL_Consts.h"
#include "batch/CardListCompare.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/SimulatorFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

} // namespace

class BatchSimTest : public SimulatorFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        CardListSortColumn = 0;
    }

    // The window on the simulator, connected to its issuer by hand; the information block is
    // in sector 1, so the group block is block 4.
    TfrmMain &connected(int32_t model) { return connectedByHand(model, 6); }

    // The operator lays the card of a row on the reader a few moments after its question, while
    // the program waits for it (pumping messages on the newer models, inside the library on the
    // older ones).
    void presentCardsOnQuestion()
    {
        user.onBox = [this](const RecordedBox &b) {
            const int at = int(b.text.indexOf(U("写卡号: 100")));
            if (at != 0)
                return;
            sim.takeCardOff();
            pending = size_t(b.text.mid(5, 4).toInt() - 1001);
            delay = 3;
        };
        auto step = [this] {
            if (pending && --delay <= 0) {
                sim.putCardOnReader(*pending);
                pending.reset();
            }
        };
        user.onPump = step;
        clock->setOnSleep([step](uint64_t) { step(); });
    }

    // Three cards issued from a list of three lines in one run, then each card read back with the
    // single-card read.
    void issueListAndReadBack(int32_t model);

    std::optional<size_t> pending;
    int delay = 0;
};

void BatchSimTest::issueListAndReadBack(int32_t model)
{
    MifareCard::Key key{};
    ASSERT_TRUE(SimulatedIssuer::parseKey(SimulatedIssuer::kDefaultSecurityCode, key));
    while (sim.cardCount() < 3)
        sim.addCard(key, key);
    writeFile("List.txt", U("[卡号]\t工号\t姓名\n1003\tE3\t王五\n1001\tE1\t张三\n1002\tE2\t李四\n").toUtf8());
    TfrmMain &w = connected(model);
    w.cbCardStyleB->setCurrentIndex(0);
    w.edBatGroup->setText(QStringLiteral("7"));
    w.edOverTime->setText(QStringLiteral("5"));
    presentCardsOnQuestion();
    for (int k = 0; k < 3; ++k)
        user.answer(IDYES);
    TfrmMain::Execute(w.actStartWriteCard);

    EXPECT_EQ(user.texts(), std::vector<QString>({U("写卡号: 1001\r\n姓名: 张三\r\n是否写卡? "),
                                                  U("写卡号: 1002\r\n姓名: 李四\r\n是否写卡? "),
                                                  U("写卡号: 1003\r\n姓名: 王五\r\n是否写卡? ")}));
    ASSERT_EQ(user.beeps.size(), 4u);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(user.beeps[size_t(k)].milliseconds, 150u);
    EXPECT_EQ(user.beeps[3].milliseconds, 200u);
    EXPECT_FALSE(pending.has_value());
    EXPECT_EQ(sim.state().cardTimeoutMs, 5000);
    EXPECT_EQ(sim.state().clockState, model == 310 ? 2 : 0);
    EXPECT_TRUE(w.isEnabled());

    user.onBox = nullptr;
    user.onPump = nullptr;
    clock->setOnSleep(nullptr);
    user.boxes.clear();
    w.cbGroupCheck->setChecked(true);
    w.cbGroupStation->setCurrentIndex(16);
    const QString names[] = {U("张三"), U("李四"), U("王五")};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        sim.putCardOnReader(k);
        for (QLineEdit *e : {w.meCardNo, w.meName, w.edGroupId})
            e->clear();
        TfrmMain::Execute(w.actReadCardInfo);
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_EQ(w.meCardNo->text(), QString::number(1001 + k));
        EXPECT_EQ(w.meName->text(), names[k]);
        EXPECT_EQ(w.edGroupId->text(), QStringLiteral("7"));
        EXPECT_EQ(w.cbCardStyle->currentIndex(), 0);
    }
}

TEST_F(BatchSimTest, OlderModelIssuesTheListAndEveryCardReadsBack)
{
    issueListAndReadBack(300);
}

TEST_F(BatchSimTest, NewerModelIssuesTheListAndEveryCardReadsBack)
{
    issueListAndReadBack(310);
}

TEST_F(BatchSimTest, SimulatorWindowStaysUsableDuringTheRun)
{
    // The simulated issuer's window stands for the reader on the desk: while the run holds the
    // program's windows disabled, the operator still lays each card on it with its own buttons.
    MifareCard::Key key{};
    ASSERT_TRUE(SimulatedIssuer::parseKey(SimulatedIssuer::kDefaultSecurityCode, key));
    while (sim.cardCount() < 2)
        sim.addCard(key, key);
    writeFile("List.txt", U("2001\tE1\t张三\n2002\tE2\t李四\n").toUtf8());
    TfrmMain &w = connected(310);
    w.cbCardStyleB->setCurrentIndex(0);
    SimulatorWindow reader(sim, nullptr, &w);

    std::vector<bool> readerEnabled, mainEnabled;
    std::optional<size_t> next;
    user.onBox = [&](const RecordedBox &b) {
        readerEnabled.push_back(reader.isEnabled());
        mainEnabled.push_back(w.isEnabled());
        reader.btnTakeOff->click();
        next = size_t(b.text.mid(5, 4).toInt() - 2001);
    };
    user.onPump = [&] {
        if (!next)
            return;
        reader.refresh();
        reader.selectCard(*next);
        reader.btnPutOn->click();
        next.reset();
    };
    user.answer(IDYES);
    user.answer(IDYES);
    TfrmMain::Execute(w.actStartWriteCard);

    EXPECT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(readerEnabled, std::vector<bool>({true, true}));
    EXPECT_EQ(mainEnabled, std::vector<bool>({false, false}));
    EXPECT_EQ(user.beeps.size(), 3u);
    EXPECT_TRUE(reader.isEnabled());
    EXPECT_TRUE(w.isEnabled());

    user.onBox = nullptr;
    user.onPump = nullptr;
    for (size_t k = 0; k < 2; ++k) {
        sim.putCardOnReader(k);
        TfrmMain::Execute(w.actReadCardInfo);
        EXPECT_EQ(w.meCardNo->text(), QString::number(2001 + k));
    }
}
