// The simulator window beside the real main window: presenting a card while a write waits, the
// older models' card-first rule, what the card list and the block view show, and the model choice.
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>

#include "simwindow/SimulatorWindow.h"
#include "platform/TL_Consts.h"
#include "device/simulator/HolderRecord.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The tree holds sectors at the top and their four blocks below: block 6 is child 2 of item 1,
// block 63 is child 3 of item 15. There is no null check, so the block must have a row.
QTreeWidgetItem *blockRow(SimulatorWindow &s, int block)
{
    return s.tvBlocks->topLevelItem(block / 4)->child(block % 4);
}

// The key is parsed from the default security code, the password an issuer starts with, so
// expected trailers can be compared byte by byte.
MifareCard::Key systemKey()
{
    MifareCard::Key k{};
    SimulatedIssuer::parseKey(SimulatedIssuer::kDefaultSecurityCode, k);
    return k;
}

} // namespace

class SimulatorWindowTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // Waits for a card cost no time, and calls take none on the link.
        issuer.setSerialTiming(false);
        simWindow = std::make_unique<SimulatorWindow>(issuer, nullptr);
    }

    void TearDown() override
    {
        // The simulator window refers to the issuer and goes first, before the base fixture takes
        // its own part down.
        simWindow.reset();
        WindowFixture::TearDown();
    }

    // Gives a connected main window. Models.ini is written before the window is made, and a test
    // picks the model with chooseModel before calling this, so that the connection finds the model
    // it wants.
    TfrmMain &connected()
    {
        writeFile("Models.ini", "TL-310=310\nTL-300=300\n");
        TfrmMain &w = makeWindow(&issuer);
        TfrmMain::Execute(w.actConnect);
        EXPECT_TRUE(issuer.state().connected);
        // The text after << is evaluated only when the check fails, that is when there is a box,
        // so front() is not called on an empty list.
        EXPECT_TRUE(user.boxes.empty()) << user.texts().front().toStdString();
        return w;
    }

    void fillCard(TfrmMain &w)
    {
        w.meCardNo->setText(QStringLiteral("123"));
        w.meName->setText(QStringLiteral("李四"));
        w.meMoney->setText(QStringLiteral("12.5"));
        w.edTimes->setText(QStringLiteral("2"));
    }

    // Setting the index from code does not emit the combo box's activated signal, which stands for
    // a user's choice, so the handler is called directly afterwards.
    void chooseModel(int32_t code)
    {
        const int item = simWindow->cbModel->findData(code);
        ASSERT_GE(item, 0);
        simWindow->cbModel->setCurrentIndex(item);
        simWindow->cbModelActivated(item);
    }

    // A fresh card keyed for this system, selected in the list and lying nowhere.
    size_t newSystemCardOffReader()
    {
        simWindow->btnNewSystem->click();
        const auto selected = simWindow->selectedCard();
        EXPECT_TRUE(selected.has_value());
        simWindow->btnTakeOff->click();
        EXPECT_FALSE(issuer.cardOnReader().has_value());
        // An ASSERT cannot be used in a function that returns a value. If nothing was selected,
        // the check above has already failed and 0 only lets the test go on.
        return selected.value_or(0);
    }

    // Declared before the issuer, whose initializer copies this pointer; members are initialized
    // in the order of their declaration.
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer issuer{clock};
    std::unique_ptr<SimulatorWindow> simWindow;
};

TEST_F(SimulatorWindowTest, CardPresentedWhileNewerModelWaitsIsWritten)
{
    chooseModel(310);
    TfrmMain &w = connected();
    ASSERT_TRUE(IsExtendedModel(w.DeviceSession.Model));
    const size_t card = newSystemCardOffReader();
    // The mask keeps the low six bits, a block number from 0 to 63, which is the range of a 1K
    // card.
    const std::vector<int> recordBlocks = HolderRecordBlocks(w.DeviceSession.BlockCode & 63);
    ASSERT_FALSE(recordBlocks.empty());
    // The shown text is kept before the write, since the rows themselves change with the card.
    QStringList before;
    for (int b : recordBlocks)
        before << blockRow(*simWindow, b)->text(SimulatorWindow::ColData);
    fillCard(w);

    // The operator lays the card on the reader from the simulator window a few pumps into the wait.
    int presentedAt = -1;
    // The test for exactly 3 makes the click happen once. If the write never pumps, presentedAt
    // stays -1 and the check after the write fails.
    user.onPump = [&] {
        if (user.pumps == 3) {
            ASSERT_TRUE(simWindow->btnPutOn->isEnabled());
            simWindow->btnPutOn->click();
            presentedAt = user.pumps;
        }
    };
    TfrmMain::Execute(w.actWriteCardInfo);
    // Lets events still queued after the write be handled before the window's rows are read.
    QCoreApplication::processEvents();

    EXPECT_EQ(presentedAt, 3);
    EXPECT_TRUE(user.boxes.empty()) << user.texts().front().toStdString();
    ASSERT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(user.beeps[0].frequency, 2500u);
    // Compares an optional with an index, so an empty reader fails here just as a wrong card does.
    EXPECT_EQ(issuer.cardOnReader(), card);

    // The list marks the card on the reader and shows the record it now holds.
    QTreeWidgetItem *row = simWindow->lvCards->topLevelItem(static_cast<int>(card));
    EXPECT_EQ(row->text(SimulatorWindow::ColReader), U(sSimOnReader));
    EXPECT_EQ(row->text(SimulatorWindow::ColCardNo), QStringLiteral("123"));
    EXPECT_EQ(row->text(SimulatorWindow::ColName), QStringLiteral("李四"));

    // Every block of the record changed, is shown as the card holds it, and is marked as changed.
    for (size_t i = 0; i < recordBlocks.size(); ++i) {
        // The expected text is built from the card's raw bytes as upper-case hex with a blank
        // between bytes, so it does not depend on the window's own formatting.
        QTreeWidgetItem *r = blockRow(*simWindow, recordBlocks[i]);
        const MifareCard::Block &raw = issuer.card(card).rawBlock(recordBlocks[i]);
        const QString hex = QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(raw.data()), static_cast<qsizetype>(raw.size()))
                .toHex(' ')
                .toUpper());
        EXPECT_NE(r->text(SimulatorWindow::ColData), before[static_cast<qsizetype>(i)]) << recordBlocks[i];
        EXPECT_EQ(r->text(SimulatorWindow::ColData), hex) << recordBlocks[i];
        // A default QBrush is the background of an item that was never coloured, so any difference
        // from it counts as the mark.
        EXPECT_NE(r->background(SimulatorWindow::ColData), QBrush()) << recordBlocks[i];
        EXPECT_TRUE(r->text(SimulatorWindow::ColMeaning).startsWith(U(sSimRecordBlock)));
    }
    // A block the write did not touch is not marked.
    EXPECT_EQ(blockRow(*simWindow, 4)->background(SimulatorWindow::ColData), QBrush());
}

TEST_F(SimulatorWindowTest, OlderModelNeedsTheCardOnTheReaderBeforeTheWrite)
{
    // The model is chosen before connecting, as the session takes it over then. The card is lifted
    // off first so that the first write finds an empty reader.
    chooseModel(300);
    TfrmMain &w = connected();
    EXPECT_EQ(w.DeviceSession.Model, 300);
    const size_t card = newSystemCardOffReader();
    fillCard(w);

    // No pumping on this path: nothing can present the card once the write has started.
    user.onPump = [&] { ADD_FAILURE() << "the older models' write does not wait for a card"; };
    // No to the retry question ends the write, which leaves exactly one box to compare.
    user.answer(IDNO);
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_EQ(user.texts(), std::vector<QString>{U(sWriteRetry)});
    EXPECT_TRUE(user.beeps.empty());

    // The put-on button acts on the selected card. The pump handler from above is still set, so
    // the second write must not pump either.
    simWindow->selectCard(card);
    simWindow->btnPutOn->click();
    // Only the boxes are cleared. The beeps need no reset because the refused write was just shown
    // to have made none.
    user.boxes.clear();
    TfrmMain::Execute(w.actWriteCardInfo);
    QCoreApplication::processEvents();
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(user.beeps.size(), 1u);
    EXPECT_EQ(simWindow->lvCards->topLevelItem(static_cast<int>(card))->text(SimulatorWindow::ColCardNo),
              QStringLiteral("123"));
}

TEST_F(SimulatorWindowTest, NewCardsHaveFactoryOrSystemKeysAndCanBeRemoved)
{
    // The counts below are relative to this one, as the issuer may already hold cards when the
    // window opens.
    const int before = simWindow->lvCards->topLevelItemCount();
    simWindow->btnNewBlank->click();
    const size_t blank = simWindow->selectedCard().value();
    simWindow->btnNewSystem->click();
    const size_t system = simWindow->selectedCard().value();
    EXPECT_EQ(simWindow->lvCards->topLevelItemCount(), before + 2);

    // A sector trailer holds key A in bytes 0 to 5, the access bytes in 6 to 9 and key B in 10 to
    // 15, hence the offset 10 for key B. The blank card is checked in its first sector and the
    // system card in its last, block 63.
    const MifareCard::Block &blankTrailer = issuer.card(blank).rawBlock(3);
    EXPECT_TRUE(std::equal(MifareCard::kFactoryKey.begin(), MifareCard::kFactoryKey.end(), blankTrailer.begin()));
    EXPECT_TRUE(std::equal(MifareCard::kFactoryKey.begin(), MifareCard::kFactoryKey.end(), blankTrailer.begin() + 10));
    const MifareCard::Key key = systemKey();
    const MifareCard::Block &systemTrailer = issuer.card(system).rawBlock(63);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), systemTrailer.begin()));
    EXPECT_TRUE(std::equal(key.begin(), key.end(), systemTrailer.begin() + 10));

    // Removing the card on the reader leaves the reader empty, after the operator said yes.
    simWindow->selectCard(system);
    simWindow->btnPutOn->click();
    // The button goes off once the selected card lies on the reader.
    EXPECT_FALSE(simWindow->btnPutOn->isEnabled());
    // The refusal comes first: both new cards must still be there, before + 2, and only the Yes
    // brings the count to before + 1.
    user.answer(IDNO);
    simWindow->btnRemove->click();
    EXPECT_EQ(issuer.cardCount(), static_cast<size_t>(before + 2));
    user.answer(IDYES);
    simWindow->btnRemove->click();
    EXPECT_EQ(issuer.cardCount(), static_cast<size_t>(before + 1));
    EXPECT_FALSE(issuer.cardOnReader().has_value());
    EXPECT_EQ(simWindow->lvCards->topLevelItemCount(), before + 1);
    EXPECT_FALSE(simWindow->btnTakeOff->isEnabled());
}

TEST_F(SimulatorWindowTest, StateShowsTheIssuerAndHidesThePasswordUntilAsked)
{
    const SimulatedIssuer::State st = issuer.state();
    EXPECT_EQ(simWindow->lbPort->text(), QStringLiteral("COM1"));
    EXPECT_EQ(simWindow->lbBaud->text(), QStringLiteral("9600"));
    EXPECT_EQ(simWindow->lbManagerCard->text(), QString::fromStdString(st.managerCard));
    EXPECT_EQ(simWindow->lbConnected->text(), U(sSimDisconnected));
    EXPECT_EQ(simWindow->edPassword->text(), QString::fromStdString(st.securityCode));
    // The field holds the real password from the start; only the echo mode hides it, and the check
    // box switches that mode back and forth.
    EXPECT_EQ(simWindow->edPassword->echoMode(), QLineEdit::Password);
    simWindow->cbShowPassword->click();
    EXPECT_EQ(simWindow->edPassword->echoMode(), QLineEdit::Normal);
    simWindow->cbShowPassword->click();
    EXPECT_EQ(simWindow->edPassword->echoMode(), QLineEdit::Password);

    // The port opened at another rate than the issuer's: the issuer stays silent, and it shows.
    const int32_t h = issuer.OpenCommPort(SimulatedIssuer::kPort, 19200);
    QCoreApplication::processEvents();
    EXPECT_EQ(simWindow->lbConnected->text(), U(sSimPortOnly));
    EXPECT_TRUE(simWindow->lbBaud->text().contains(QStringLiteral("19200")));
    // The first call goes out at 19200. SetPortPara then moves the port to 9600, the issuer's
    // rate, so the second call can be answered and the state becomes connected.
    issuer.CallClock(h, SimulatedIssuer::kDefaultMachineNo);
    issuer.SetPortPara(h, 9600, 0, 0, 0);
    issuer.CallClock(h, SimulatedIssuer::kDefaultMachineNo);
    QCoreApplication::processEvents();
    EXPECT_EQ(simWindow->lbConnected->text(), U(sSimConnected));
    EXPECT_EQ(simWindow->lbBaud->text(), QStringLiteral("9600"));
}

TEST_F(SimulatorWindowTest, ModelChoiceCoversNewerAndOlderModels)
{
    for (int32_t code : kExtendedModels)
        EXPECT_GE(simWindow->cbModel->findData(code), 0) << code;
    for (int32_t code : SimulatorWindow::kOlderModels) {
        // The two model lists must not overlap, because the write takes a different path for each
        // group.
        EXPECT_FALSE(IsExtendedModel(code));
        EXPECT_GE(simWindow->cbModel->findData(code), 0) << code;
    }
    // One model of each group is chosen in turn, so the issuer has to follow the combo box from
    // older to newer.
    chooseModel(SimulatorWindow::kOlderModels[0]);
    EXPECT_EQ(issuer.state().model, SimulatorWindow::kOlderModels[0]);
    chooseModel(kExtendedModels[3]);
    EXPECT_EQ(issuer.state().model, kExtendedModels[3]);
}

// The access conditions of a sector, as the card applies them, in words.
TEST_F(SimulatorWindowTest, TrailersShowKeysAndAccessConditionsInWords)
{
    const size_t card = issuer.addCard(systemKey(), systemKey());
    // Differs from key A, so a trailer text with the two keys swapped would be noticed.
    const MifareCard::Key keyB = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    // Sector 1: block 4 transport, block 5 read-only, block 6 B writes, block 7 (trailer) condition 3.
    issuer.card(card).setRawBlock(7, MifareCard::makeTrailer(systemKey(), MifareCard::accessBytes({0, 2, 4, 3}), keyB));
    // Sector 2: conditions whose two copies disagree.
    MifareCard::Block broken = issuer.card(card).rawBlock(11);
    // Bit 4 of byte 7 is the C1 bit for the sector's first block, whose inverted copy lies in byte
    // 6. Flipping one without the other makes the pair contradict.
    broken[7] ^= 0x10;
    issuer.card(card).setRawBlock(11, broken);
    // The blocks were set on the card directly, so the window is refreshed before the card is
    // selected and read.
    simWindow->refresh();
    simWindow->selectCard(card);

    const QString ab = U(sSimKeyAOrB), a = U(sSimKeyAOnly), b = U(sSimKeyBOnly), none = U(sSimNobody);
    // A condition is the bits C1 C2 C3 read as a number. Condition 2 is 010, readable with either
    // key and never writable; 4 is 100, written with key B only; 3 is 011 in a trailer, where key
    // B writes keys and access bytes, and key B itself cannot be read. The trailer's words stand
    // in the order write key A, read access, write access, read key B, write key B.
    struct Case {
        int block;
        QString meaning;
    } cases[] = {
        {4, U(sSimDataRights).arg(ab, ab, ab, ab)},
        {5, U(sSimDataRights).arg(ab, none, none, none)},
        {6, U(sSimDataRights).arg(ab, b, none, none)},
        {7, U(sSimTrailerRights).arg(b, ab, b, none, b)},
        {3, U(sSimTrailerRights).arg(a, a, a, a, a)},
        {8, U(sSimAccessBroken)},
        {11, U(sSimAccessBroken)},
    };
    // Block 3 shows the trailer as addCard made it. Block 8 was not edited, but its rights come
    // from the trailer in block 11, so the broken copy there makes the whole sector unreadable in
    // words.
    for (const Case &c : cases)
        EXPECT_EQ(blockRow(*simWindow, c.block)->text(SimulatorWindow::ColMeaning), c.meaning) << c.block;
    const auto access = MifareCard::accessBytes({0, 2, 4, 3});
    const QString accessHex = QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(access.data()), static_cast<qsizetype>(access.size()))
            .toHex()
            .toUpper());
    // A trailer is shown as key A, access bytes and key B instead of sixteen separate bytes. Key A
    // appears as the text of the default security code because systemKey was parsed from it.
    EXPECT_EQ(blockRow(*simWindow, 7)->text(SimulatorWindow::ColData),
              U(sSimTrailerFmt)
                  .arg(QString::fromLatin1(SimulatedIssuer::kDefaultSecurityCode), accessHex,
                       QStringLiteral("112233445566")));
    EXPECT_TRUE(blockRow(*simWindow, 0)->text(SimulatorWindow::ColMeaning).startsWith(U(sSimManufacturer)));
}
