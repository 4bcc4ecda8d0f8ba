// The whole-card window against the simulated issuer: a card read, saved in every format and
// opened again; written to another card; saved from a partly read card; compared.
#include <QCheckBox>
#include <QFile>
#include <QTableWidget>

#include "app/WholeCard.h"
#include "device/simulator/SimulatedIssuer.h"
#include "dumps/DumpFormats.h"
#include "platform/DumpFiles.h"
#include "platform/Errors.h"
#include "platform/TL_Consts.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The default code as key bytes. The second card is made with it, and the rewritten trailers keep
// it as key A, so the window can open both.
MifareCard::Key systemKey()
{
    MifareCard::Key k{};
    SimulatedIssuer::parseKey(SimulatedIssuer::kDefaultSecurityCode, k);
    return k;
}

// Runs the window's handlers against a simulated card through a real connect, so results can be
// checked both in the window and in the card's raw blocks.
class WholeCardOnSimulator : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile("Models.ini", "A=310\n");
        // Data that differs in every block, so that a block in the wrong place shows.
        for (int n = 1; n < 64; ++n)
            if (n % 4 != 3) {
                // Block 0 and the trailers are skipped, which leaves the card's serial and keys as
                // they were. Only the low byte of the sum is kept: block 22, byte 1 is 352 + 3 =
                // 355, stored as 99.
                MifareCard::Block b;
                for (size_t i = 0; i < b.size(); ++i)
                    b[i] = static_cast<uint8_t>(n * 16 + i * 3);
                sim.card(0).setRawBlock(n, b);
            }
        w = &makeWindow(&sim);
        TfrmMain::Execute(w->actConnect);
        ASSERT_TRUE(IsValidHandle(w->DeviceSession.Handle));
        TfrmMain::Execute(w->actWholeCard);
        f = w->frmWholeCard;
        user.boxes.clear();
    }

    // Calls one handler and returns the messages of that call alone. Answers for its dialogs must
    // be queued beforehand.
    std::vector<QString> click(void (TfrmWholeCard::*handler)())
    {
        user.boxes.clear();
        RunGuarded([&] { (f->*handler)(); });
        return user.texts();
    }

    // Uses EXPECT because the ASSERT macros need a function returning void. The dump is returned
    // by value, so later reads and loads in the window do not change it.
    CardDump readCard()
    {
        EXPECT_EQ(click(&TfrmWholeCard::btnWholeReadClick), std::vector<QString>{U(sWholeReadDone)});
        return f->dump();
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    SimulatedIssuer sim;
    TfrmMain *w = nullptr;
    TfrmWholeCard *f = nullptr;
};

const char kAllSectors[] = "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15";

// A card read has every byte but key A; a format that cannot say so asks, then writes zeros.
TEST_F(WholeCardOnSimulator, ReadSavedInEveryFormatOpensEqual)
{
    const CardDump card = readCard();
    EXPECT_EQ(card.incompleteSectors().size(), 16u);
    EXPECT_EQ(card.blocks[22][1], sim.rawCard(0)[22][1]);
    CardDump keyAZeros = card;
    for (int t = 3; t < 64; t += 4)
        for (size_t i = 0; i < 6; ++i)
            keyAZeros.known[static_cast<size_t>(t)][i] = true;
    ASSERT_TRUE(keyAZeros.complete());
    const struct {
        const char *name;
        DumpFormat format;
    } files[] = {{"card.mfd", DumpFormat::Raw},
                 {"card.eml", DumpFormat::Eml},
                 {"card.json", DumpFormat::Json},
                 {"card.txt", DumpFormat::SectorText},
                 {"card.nfc", DumpFormat::NfcDevice}};
    for (const auto &file : files) {
        f->setDump(card);
        const bool marks = FormatMarksUnread(file.format);
        user.answerSaveFile(path(file.name));
        if (!marks)
            user.answer(IDYES);
        EXPECT_EQ(click(&TfrmWholeCard::btnWholeSaveClick),
                  marks ? std::vector<QString>{} : std::vector<QString>{U(sDumpZeroFilledFmt).arg(kAllSectors)})
            << file.name;
        QFile saved(path(file.name));
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << file.name;
        const QByteArray content = saved.readAll();
        EXPECT_EQ(ReadDump(content).format, file.format) << file.name;
        // The format comes from the content: the same bytes under a name that says nothing.
        const QString renamed = path(QStringLiteral("renamed-%1.dat").arg(file.name));
        ASSERT_TRUE(saved.copy(renamed));

        f->setDump(CardDump{});
        user.answerFile(renamed);
        EXPECT_TRUE(click(&TfrmWholeCard::btnWholeOpenClick).empty()) << file.name;
        EXPECT_TRUE(f->dump() == (marks ? card : keyAZeros)) << file.name;
    }
}

TEST_F(WholeCardOnSimulator, DumpWrittenToAnotherCardReadsBackEqual)
{
    const CardDump card = readCard();
    sim.putCardOnReader(sim.addCard(systemKey(), systemKey()));

    user.answer(IDYES);
    EXPECT_EQ(click(&TfrmWholeCard::btnWholeWriteClick).back(), U(sWholeWriteDone));
    const CardDump copy = readCard();
    for (int n = 1; n < 64; ++n)
        EXPECT_EQ(copy.blocks[static_cast<size_t>(n)], card.blocks[static_cast<size_t>(n)]) << n;
    EXPECT_NE(copy.blocks[0], card.blocks[0]); // each card keeps its own serial

    // Trailers, when asked for: a new key B under the transport conditions, key A unchanged.
    CardDump rekeyed = card;
    const MifareCard::Key key = systemKey();
    for (int s = 0; s < 16; ++s) {
        auto &t = rekeyed.blocks[static_cast<size_t>(s * 4 + 3)];
        std::copy(key.begin(), key.end(), t.begin());
        std::fill_n(rekeyed.known[static_cast<size_t>(s * 4 + 3)].begin(), 6, true);
        t[10] = 0x11;
        t[15] = static_cast<uint8_t>(s);
    }
    f->setDump(rekeyed);
    f->cbWithTrailers->setChecked(true);
    user.answer(IDYES);
    EXPECT_EQ(click(&TfrmWholeCard::btnWholeWriteClick).back(), U(sWholeWriteDone));
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(sim.rawCard(1)[static_cast<size_t>(s * 4 + 3)], rekeyed.blocks[static_cast<size_t>(s * 4 + 3)]);
    const CardDump again = readCard();
    EXPECT_EQ(again.blocks[7][10], 0x11); // key B reads back; key A never leaves the card
    EXPECT_EQ(again.blocks[63][15], 15);
    EXPECT_FALSE(again.known[63][0]);
}

TEST_F(WholeCardOnSimulator, PartlyReadCardAsksBeforeARawSave)
{
    const MifareCard::Key other = {1, 2, 3, 4, 5, 6};
    sim.card(0).setRawBlock(15, MifareCard::makeTrailer(other, MifareCard::kTransportAccess, other));
    EXPECT_EQ(click(&TfrmWholeCard::btnWholeReadClick),
              std::vector<QString>{U(sWholeReadDone) + "\n" + U(sWholeUnreadSectorsFmt).arg("3")});
    EXPECT_EQ(f->tvDump->item(12, 4)->text(), "--");

    user.answerSaveFile(path("part.bin"));
    user.answer(IDNO);
    EXPECT_EQ(click(&TfrmWholeCard::btnWholeSaveClick), std::vector<QString>{U(sDumpZeroFilledFmt).arg(kAllSectors)});
    EXPECT_FALSE(QFile::exists(path("part.bin")));

    user.answerSaveFile(path("part.bin"));
    user.answer(IDYES);
    click(&TfrmWholeCard::btnWholeSaveClick);
    QFile raw(path("part.bin"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    ASSERT_EQ(bytes.size(), 1024);
    EXPECT_EQ(bytes.mid(12 * 16, 64), QByteArray(64, '\0'));

    // A format that marks unread bytes saves without asking, and keeps them unread.
    user.answerSaveFile(path("part.nfc"));
    EXPECT_TRUE(click(&TfrmWholeCard::btnWholeSaveClick).empty());
    QString error;
    const auto back = LoadDumpFile(path("part.nfc"), error);
    ASSERT_TRUE(back.has_value()) << error.toStdString();
    EXPECT_TRUE(*back == f->dump());
}

TEST_F(WholeCardOnSimulator, ComparesWithTheCardAndWithAFile)
{
    const CardDump card = readCard();
    user.answerSaveFile(path("same.nfc"));
    click(&TfrmWholeCard::btnWholeSaveClick);
    user.answerFile(path("same.nfc"));
    EXPECT_EQ(click(&TfrmWholeCard::actCompareFileExecute), std::vector<QString>{U(sWholeSameFile)});
    // A file that holds key A differs from a card read in key A, which the card did not give.
    CardDump withKeyA = card;
    for (int t = 3; t < 64; t += 4)
        std::fill_n(withKeyA.known[static_cast<size_t>(t)].begin(), 6, true);
    QString error;
    ASSERT_TRUE(StoreDumpFile(path("keys.nfc"), withKeyA, DumpFormat::NfcDevice, error));
    user.answerFile(path("keys.nfc"));
    // Every trailer differs; the first five are named.
    QStringList trailers;
    for (int sector = 0; sector < 5; ++sector)
        trailers << U(sWholeRowFmt).arg(sector).arg(3);
    trailers << U(sWholeDiffMore);
    EXPECT_EQ(click(&TfrmWholeCard::actCompareFileExecute),
              std::vector<QString>{U(sWholeDiffBlocksFmt).arg(U(sWholeDiffFmt).arg(16), trailers.join(", "))});
    ASSERT_TRUE(f->difference().has_value());
    EXPECT_TRUE(f->difference()->differs[7][5]);
    EXPECT_FALSE(f->difference()->differs[7][6]);

    MifareCard::Block changed = sim.rawCard(0)[21];
    changed[4] ^= 0xFF;
    sim.card(0).setRawBlock(21, changed);
    EXPECT_EQ(click(&TfrmWholeCard::actCompareCardExecute),
              std::vector<QString>{U("有 1 个块不同 (已用红色标出).\n第 5 扇区 第 1 块")});
    ASSERT_TRUE(f->difference().has_value());
    EXPECT_TRUE(f->difference()->differs[21][4]);
    EXPECT_FALSE(f->difference()->differs[21][5]);
    EXPECT_NE(f->tvDump->item(21, 4)->background(), f->tvDump->item(21, 5)->background());
    EXPECT_TRUE(f->dump() == card); // the shown dump stays what it was

    // Many differing blocks: the first few are named, in the card's order.
    for (int n : {1, 2, 4, 5, 6, 8}) {
        MifareCard::Block b = sim.rawCard(0)[size_t(n)];
        b[0] ^= 0x01;
        sim.card(0).setRawBlock(n, b);
    }
    EXPECT_EQ(click(&TfrmWholeCard::actCompareCardExecute),
              std::vector<QString>{U("有 7 个块不同 (已用红色标出).\n"
                                     "第 0 扇区 第 1 块, 第 0 扇区 第 2 块, 第 1 扇区 第 0 块, 第 1 扇区 第 1 块, "
                                     "第 1 扇区 第 2 块, …")});

    // Written back to the card, the dump is what the card holds: no mark stays.
    const QBrush unmarked = f->tvDump->item(21, 5)->background();
    user.answer(IDYES);
    click(&TfrmWholeCard::btnWholeWriteClick);
    EXPECT_FALSE(f->difference().has_value());
    EXPECT_EQ(f->tvDump->item(21, 4)->background(), unmarked);
    EXPECT_EQ(f->tvDump->item(1, 0)->background(), unmarked);
}

TEST_F(WholeCardOnSimulator, RefusedFileLeavesTheShownDump)
{
    const CardDump card = readCard();
    // Neither the 1024 bytes of a raw dump nor text of another format, so the message gives the
    // size as the reason.
    writeFile("odd.bin", QByteArray(1000, '\x01'));
    user.answerFile(path("odd.bin"));
    EXPECT_EQ(click(&TfrmWholeCard::btnWholeOpenClick),
              std::vector<QString>{U(sDumpOpenFailedFmt).arg(path("odd.bin"), U(sDumpErrWrongSizeFmt).arg(1000))});
    EXPECT_TRUE(f->dump() == card);
}

} // namespace
