// Device faults in the middle of a batch run, on the simulated issuer: the operator is asked
// whether to retry, the run goes on with the next card once the fault is gone, every window of
// the program is given back however the run ends, and every card that counts as written holds
// its own entry.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "platform/TL_Consts.h"
#include "device/simulator/FaultyIssuer.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/SimulatorFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

bool isQuestion(const QString &text)
{
    return text.startsWith(U("写卡号: "));
}

struct BatchCase {
    const char *name;
    std::function<void(FaultyIssuer &)> arm;
    int retryAnswer;  // the answer to "写卡错误, 是否重试?"; 0 when the fault asks nothing
    int cardsWritten; // cards the run counts as written
};

class BatchFaults : public SimulatorFixture, public ::testing::WithParamInterface<BatchCase> {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "TL-310=310\n");
        writeFile("List.txt", U("1001\tE1\t张三\n1002\tE2\t李四\n1003\tE3\t王五\n").toUtf8());
        w = &makeWindow(&lib);
        TfrmMain::Execute(w->actConnect);
        ASSERT_TRUE(IsValidHandle(w->DeviceSession.Handle));
        w->edBrushSpace->setText("0");
        w->edOverTime->setText("1");
        user.boxes.clear();
    }

    void heal()
    {
        lib.faults = FaultyIssuer::Faults{};
        if (!sim.cardOnReader())
            sim.putCardOnReader(0);
    }

    std::string cardNoOnCard()
    {
        char cardNo[64] = {}, name[64] = {};
        int32_t money = 0, times = 0, style = 0;
        if (!sim.ReadICCard(w->DeviceSession.Handle, cardNo, name, &money, &times, &style))
            return "<unreadable>";
        return cardNo;
    }

    static bool everyWindowEnabled()
    {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (!top->isEnabled())
                return false;
        }
        return true;
    }

    FaultyIssuer lib{sim};
    TfrmMain *w = nullptr;
};

// The fault hits the first card. Every question is answered Yes, the retry question as the case
// says; the fault is taken away while the retry question is up.
TEST_P(BatchFaults, RetryAfterTheFaultWritesTheCardAndTheRunGoesOn)
{
    const BatchCase &c = GetParam();
    c.arm(lib);
    user.answer(IDYES);
    if (c.retryAnswer != 0)
        user.answer(c.retryAnswer);
    if (c.retryAnswer != IDCANCEL) {
        user.answer(IDYES);
        user.answer(IDYES);
    }
    std::vector<std::string> heldAtQuestion; // what the card holds when each question comes up
    int retries = 0;
    user.onBox = [&](const RecordedBox &box) {
        EXPECT_FALSE(w->isEnabled()) << "the window must stay disabled while the run asks";
        if (isQuestion(box.text)) {
            heldAtQuestion.push_back(cardNoOnCard());
        } else {
            EXPECT_EQ(box.text, U(sWriteRetry));
            ++retries;
            heal();
        }
    };

    TfrmMain::Execute(w->actStartWriteCard);

    const int asked = c.retryAnswer == IDCANCEL ? 1 : 3;
    EXPECT_EQ(heldAtQuestion.size(), static_cast<size_t>(asked));
    EXPECT_EQ(retries, c.retryAnswer == 0 ? 0 : 1);
    EXPECT_TRUE(everyWindowEnabled());
    EXPECT_TRUE(w->btnStartWriteCard->isEnabled());
    const QWidget *listView = w->findChild<QWidget *>(QStringLiteral("lvCardList"));
    ASSERT_NE(listView, nullptr);
    EXPECT_TRUE(listView->isEnabled());
    ASSERT_FALSE(user.beeps.empty());
    EXPECT_EQ(user.beeps.back().milliseconds, 200u);
    // One beep of 150 ms for every card written, then the closing one.
    EXPECT_EQ(user.beeps.size(), static_cast<size_t>(c.cardsWritten) + 1);

    if (c.retryAnswer == IDCANCEL)
        return;
    // The card on the reader was written row after row: at the second question it held the
    // first entry when that one was written, at the end the last.
    if (c.cardsWritten == 3) {
        EXPECT_EQ(heldAtQuestion[1], "1001");
    }
    EXPECT_EQ(cardNoOnCard(), "1003");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BatchFaults,
    ::testing::Values(
        BatchCase{"CardTakenOffMidRecord", [](FaultyIssuer &l) { l.faults.cardOffAfterBlocks = 1; }, IDYES, 3},
        BatchCase{"AuthenticationFails", [](FaultyIssuer &l) { l.faults.authFails = true; }, IDYES, 3},
        BatchCase{"IssuerStopsAnswering", [](FaultyIssuer &l) { l.faults.silent = true; }, IDYES, 3},
        // The first pass's WriteAllICCard fails with code 8; the next pass writes the card.
        BatchCase{"Code8OnTheWriteCall", [](FaultyIssuer &l) { l.faults.failCall = 3; }, 0, 3},
        BatchCase{"SkippedAfterTheFault", [](FaultyIssuer &l) { l.faults.cardOffAfterBlocks = 1; }, IDNO, 2},
        BatchCase{"CancelledAtTheFault", [](FaultyIssuer &l) { l.faults.silent = true; }, IDCANCEL, 0}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
