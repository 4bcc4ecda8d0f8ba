// End to end against the simulated issuer: a card written from the single-card box reads back
// into it field for field, on both device paths, and shows its serial number.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "device/simulator/SimulatedIssuer.h"
#include "support/SimulatorFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

struct Fields {
    int style;
    const char *cardNo, *name, *money, *times, *overPwd, *groupId;
};

} // namespace

class CardSimTest : public SimulatorFixture {
  protected:
    // The window on the simulator, connected to its issuer by hand with the given model path.
    TfrmMain &connected(int32_t model, int32_t blockCode = 2) { return connectedByHand(model, blockCode); }

    static void fill(TfrmMain &w, const Fields &f)
    {
        w.cbCardStyle->setCurrentIndex(f.style);
        w.cbCardStyleChange();
        w.meCardNo->setText(QString::fromLatin1(f.cardNo));
        w.meName->setText(U(f.name));
        w.meMoney->setText(QString::fromLatin1(f.money));
        w.edTimes->setText(QString::fromLatin1(f.times));
        w.edOverPwd->setText(QString::fromLatin1(f.overPwd));
        w.edGroupId->setText(QString::fromLatin1(f.groupId));
    }
};

TEST_F(CardSimTest, WrittenCardReadsBackFieldForField)
{
    const Fields cases[] = {
        {0, "12345", "张三丰", "12.3", "9", "", "200"},
        {1, "A0010020", "李四", "0", "65535", "", "7"},
        {2, "54321", "王小明", "6553.5", "0", "12.5", "0"},
    };
    // The older path first, while the card holds no overdraft password yet.
    for (int32_t model : {300, 310}) {
        for (const Fields &f : cases) {
            SCOPED_TRACE(::testing::Message() << "model " << model << " style " << f.style);
            TfrmMain &w = connected(model);
            w.cbGroupCheck->setChecked(true);
            w.cbGroupStation->setCurrentIndex(3);
            fill(w, f);
            TfrmMain::Execute(w.actWriteCardInfo);
            EXPECT_TRUE(user.boxes.empty());
            ASSERT_EQ(user.beeps.size(), 1u);

            // Another style selected and the box emptied: the card brings its own back.
            w.cbCardStyle->setCurrentIndex((f.style + 1) % 3);
            w.cbCardStyleChange();
            for (QLineEdit *e : {w.meCardNo, w.meName, w.meMoney, w.edTimes, w.edOverPwd, w.edGroupId})
                e->setText(QStringLiteral("x"));
            TfrmMain::Execute(w.actReadCardInfo);
            EXPECT_TRUE(user.boxes.empty());
            EXPECT_EQ(w.cbCardStyle->currentIndex(), f.style);
            EXPECT_EQ(w.meCardNo->text(), QString::fromLatin1(f.cardNo));
            EXPECT_EQ(w.meName->text(), U(f.name));
            EXPECT_EQ(w.meMoney->text(), QString::fromLatin1(f.money));
            EXPECT_EQ(w.edTimes->text(), QString::fromLatin1(f.times));
            EXPECT_EQ(w.edGroupId->text(), QString::fromLatin1(f.groupId));
            // Only the extended path carries the overdraft password; the older one leaves the
            // card's own.
            EXPECT_EQ(w.edOverPwd->text(), model == 310 ? QString::fromLatin1(f.overPwd) : QString());

            user.beeps.clear();
            window.reset();
        }
    }
}

TEST_F(CardSimTest, ManyToManyGroupBlockRoundTrip)
{
    // Sector 1, block 2: the group block is block 4.
    TfrmMain &w = connected(310, 6);
    w.cbGroupCheck->setChecked(true);
    w.cbGroupStation->setCurrentIndex(16);
    fill(w, {0, "321", "赵六", "1", "1", "", "0102030405"});
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_TRUE(user.boxes.empty());

    w.edGroupId->clear();
    TfrmMain::Execute(w.actReadCardInfo);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(w.edGroupId->text(), QStringLiteral("0102030405"));
    EXPECT_EQ(w.meName->text(), U("赵六"));
}

TEST_F(CardSimTest, SerialNumberOfTheCardOnTheReader)
{
    TfrmMain &w = connected(310);
    RunGuarded([&] { w.btnICSerialNoClick(); });
    EXPECT_EQ(w.meCardNo->text(), QString::number(sim.card(*sim.cardOnReader()).serial()));
    EXPECT_FALSE(w.meCardNo->text().isEmpty());

    // No card: the field stays empty and nothing is said.
    sim.takeCardOff();
    RunGuarded([&] { w.btnICSerialNoClick(); });
    EXPECT_TRUE(w.meCardNo->text().isEmpty());
    EXPECT_TRUE(user.boxes.empty());
}

TEST_F(CardSimTest, CardPresentedDuringTheWait)
{
    TfrmMain &w = connected(310);
    sim.takeCardOff();
    fill(w, {0, "777", "周七", "5", "2", "", ""});
    // The operator lays the card on the reader five seconds into the wait.
    const uint32_t start = user.now;
    user.onPump = [&] {
        if (user.now - start >= 5000 && !sim.cardOnReader())
            sim.putCardOnReader(0);
    };
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(user.beeps.size(), 1u);
    user.onPump = nullptr;

    TfrmMain::Execute(w.actReadCardInfo);
    EXPECT_EQ(w.meCardNo->text(), QStringLiteral("777"));
    EXPECT_EQ(w.meName->text(), U("周七"));
}
