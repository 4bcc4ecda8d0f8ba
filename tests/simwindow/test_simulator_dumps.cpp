// Whole-card files in the simulator window: a virtual card exported and a dump imported into
// the selected card, so that a real card's dump can be tried against the simulated issuer.
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

#include "device/simulator/SimulatedIssuer.h"
#include "dumps/DumpFormats.h"
#include "platform/TL_Consts.h"
#include "simwindow/SimulatorWindow.h"
#include "support/ScriptedOperator.h"

#include <gtest/gtest.h>

using namespace TL_Consts;

namespace {

// The window refers to the issuer, so the issuer is declared before it: members are destroyed in
// reverse order, and the window goes first.
class SimulatorDumps : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        window = std::make_unique<SimulatorWindow>(issuer, nullptr);
        window->selectCard(0);
        // Message boxes are counted from here, so whatever building the window or selecting the
        // card brought up does not enter a test's totals.
        user.boxes.clear();
    }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    QTemporaryDir dir;
    SimulatedIssuer issuer;
    ScriptedOperator user;
    std::unique_ptr<SimulatorWindow> window;
};

TEST_F(SimulatorDumps, ExportWritesTheWholeVirtualCardKeysIncluded)
{
    EXPECT_TRUE(window->btnExport->isEnabled());
    user.answerSaveFile(path("virtual.json"));
    window->btnExport->click();
    QFile file(path("virtual.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const DumpReadResult r = ReadDump(file.readAll());
    ASSERT_TRUE(r.dump.has_value());
    ASSERT_TRUE(r.dump->complete());
    // The comparison takes in the sector trailers, blocks 3, 7 and so on up to 63, so an export
    // that masked or dropped the keys would fail here.
    for (int n = 0; n < 64; ++n)
        EXPECT_EQ(r.dump->blocks[static_cast<size_t>(n)], issuer.rawCard(0)[static_cast<size_t>(n)]) << n;
}

TEST_F(SimulatorDumps, ImportReplacesWhatTheFileHoldsButTheManufacturerBlock)
{
    // A copy, not a reference: it has to keep the old bytes while the import changes the card.
    const MifareCard::Blocks before = issuer.rawCard(0);
    const std::string text = "Filetype: Flipper NFC device\n"
                             "Device type: Mifare Classic\n"
                             "Mifare Classic type: 1K\n"
                             "Block 0: 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11\n"
                             "Block 5: 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n"
                             "Block 6: ?? ?? 33 ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ?? ??\n";
    QFile file(path("real.nfc"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(text));
    // Closing flushes the text to disk before the window opens the same file.
    file.close();

    // The same import runs twice. Answered with No it must leave the card as it was, so the
    // changes checked after the second run come from the Yes alone.
    user.answerFile(path("real.nfc"));
    user.answer(IDNO);
    window->btnImport->click();
    EXPECT_EQ(issuer.rawCard(0), before);

    user.answerFile(path("real.nfc"));
    user.answer(IDYES);
    window->btnImport->click();
    const MifareCard::Blocks &after = issuer.rawCard(0);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[5][15], 0x10);
    EXPECT_EQ(after[6][2], 0x33);
    EXPECT_EQ(after[6][3], before[6][3]); // unread in the file: kept
    EXPECT_EQ(after[7], before[7]);
    // One confirmation for each import and no other box, so index 1 belongs to the accepted one.
    ASSERT_EQ(user.boxes.size(), 2u);
    EXPECT_EQ(user.boxes[1].text,
              QString::fromUtf8(sSimConfirmImportFmt).arg(path("real.nfc")).arg(issuer.card(0).serial()));
}

TEST_F(SimulatorDumps, RefusedFileChangesNothing)
{
    const MifareCard::Blocks before = issuer.rawCard(0);
    QFile file(path("short.mfd"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte short of a 1K card's 64 * 16 = 1024 bytes.
    file.write(QByteArray(1023, '\x02'));
    file.close();
    user.answerFile(path("short.mfd"));
    window->btnImport->click();
    EXPECT_EQ(issuer.rawCard(0), before);
    ASSERT_EQ(user.boxes.size(), 1u);
    // The mask 0xF0 keeps the icon bits of the flags and leaves out the button bits.
    EXPECT_EQ(user.boxes[0].flags & 0xF0, MB_ICONERROR);
}

} // namespace
