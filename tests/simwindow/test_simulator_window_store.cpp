// The virtual-card file: cards and issuer settings come back after a restart, a damaged file is
// reported and set aside with its bytes intact, and a failed save is told, never hidden.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

#include "simwindow/CardStore.h"
#include "simwindow/SimulatorWindow.h"
#include "cards/CardNames.h"
#include "support/ScriptedOperator.h"

namespace {

// A file that cannot be opened gives the same empty bytes as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is closed when f goes out of scope, so the bytes are on disk when the caller goes on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class CardStoreTest : public ::testing::Test {
  protected:
    QString path() const { return dir.filePath(QStringLiteral("tl310-cards.dat")); }

    // An issuer that has been used: a written card, a new device password, baud rate and
    // manager card, a second card lying on the reader.
    void useIssuer(SimulatedIssuer &sim)
    {
        // The order matters. The card is written while the default password still holds, so its
        // keys stay the old ones after SetSecurityCode. The baud rate changes last because this
        // handle was opened at 9600. The blank card added at the end gets index 1, after the
        // written card at 0.
        const int32_t h = sim.OpenCommPort(SimulatedIssuer::kPort, 9600);
        ASSERT_TRUE(sim.CallClock(h, SimulatedIssuer::kDefaultMachineNo));
        const std::string name = CardNameToLocal(u"王五");
        ASSERT_TRUE(sim.WriteICCardEx(h, "8001", name.c_str(), "12", 500, 4, 1, 2, 3, 4, 5, 2, 7, 880, 0));
        ASSERT_TRUE(sim.SetSecurityCode(h, SimulatedIssuer::kDefaultSecurityCode, "0123456789AB"));
        ASSERT_TRUE(sim.SetManagerCard(h, "99887766"));
        ASSERT_TRUE(sim.SetClockBaudRate(h, 19200));
        sim.CloseHandle(h);
        sim.putCardOnReader(sim.addBlankCard());
    }

    QTemporaryDir dir;
    ScriptedOperator user;
    std::shared_ptr<ManualSimClock> clock = std::make_shared<ManualSimClock>();
};

} // namespace

TEST_F(CardStoreTest, CardsAndIssuerSettingsSurviveARestart)
{
    {
        // The inner scope ends the first issuer and its store, so that only the file can carry
        // anything over to the second pair.
        SimulatedIssuer before(clock);
        useIssuer(before);
        CardStore store(path());
        // With no file there yet, load must leave the used issuer alone: what is saved next is
        // what the rest of the test looks for.
        EXPECT_EQ(store.load(before), CardStore::LoadResult::Absent);
        ASSERT_TRUE(store.save(before)) << store.lastError().toStdString();
    }
#ifdef Q_OS_UNIX
    // The file holds keys and the device password, so neither the group nor others get any right
    // to it.
    EXPECT_EQ(QFileInfo(path()).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
#endif

    SimulatedIssuer after(clock);
    CardStore store(path());
    ASSERT_EQ(store.load(after), CardStore::LoadResult::Loaded);
    EXPECT_TRUE(user.boxes.empty());
    ASSERT_EQ(after.cardCount(), 2u);
    EXPECT_EQ(after.cardOnReader(), size_t{1});
    const SimulatedIssuer::State st = after.state();
    EXPECT_EQ(st.securityCode, "0123456789AB");
    EXPECT_EQ(st.deviceBaud, 19200);
    EXPECT_EQ(st.managerCard, "99887766");

    // The issuer reads the card written before the restart (whose keys are still the old password).
    after.putCardOnReader(0);
    // The restored issuer listens at 19200, the rate it was given before the restart, so the port
    // has to be opened at that rate.
    const int32_t h = after.OpenCommPort(SimulatedIssuer::kPort, 19200);
    ASSERT_TRUE(after.CallClock(h, SimulatedIssuer::kDefaultMachineNo));
    // Takes the password in force first and the new one second. Card 0 still has the default keys,
    // so the issuer must go back to that password before it can read the card.
    ASSERT_TRUE(after.SetSecurityCode(h, "0123456789AB", SimulatedIssuer::kDefaultSecurityCode));
    char cardNo[50] = {}, name[50] = {};
    int32_t money = 0, times = 0, style = 0;
    ASSERT_TRUE(after.ReadICCard(h, cardNo, name, &money, &times, &style));
    EXPECT_STREQ(cardNo, "8001");
    // The expected name makes the same trip through the local encoding, so whatever that encoding
    // does to the characters affects both sides alike.
    EXPECT_EQ(CardNameFromLocal(name), CardNameFromLocal(CardNameToLocal(u"王五")));
    EXPECT_EQ(money, 500);
    EXPECT_EQ(style, 880);

    // Undoing the changes of this run gives back the bytes that were loaded.
    ASSERT_TRUE(after.SetSecurityCode(h, SimulatedIssuer::kDefaultSecurityCode, "0123456789AB"));
    after.putCardOnReader(1);
    after.CloseHandle(h);
    // The bytes are read before saving again. Equal bytes afterwards show that nothing was lost in
    // loading and that the same state is written the same way.
    const QByteArray onDisk = readAll(path());
    EXPECT_TRUE(store.save(after));
    EXPECT_EQ(readAll(path()), onDisk);
}

TEST_F(CardStoreTest, DamagedFileIsReportedAndSetAsideUntouched)
{
    SimulatedIssuer used(clock);
    useIssuer(used);
    const QByteArray good = SerializeSimulator(used);
    const QByteArray fresh = SerializeSimulator(SimulatedIssuer(clock));

    auto replaceLine = [good](int index, const QByteArray &line) {
        QList<QByteArray> lines = good.split('\n');
        lines[index] = line;
        return lines.join('\n');
    };
    // Changes part of a line and keeps the rest as it was, so each case built with it has a single
    // thing wrong.
    auto editLine = [good](int index, const std::function<void(QByteArray &)> &edit) {
        QList<QByteArray> lines = good.split('\n');
        edit(lines[index]);
        return lines.join('\n');
    };
    // Each text breaks one rule of the format. Chopping two hex digits takes one byte off a block;
    // reader 2 is out of range because two cards have the indexes 0 and 1; the serial digit is
    // swapped between 0 and 1 so that it surely changes. The binary case gives its length, 24
    // characters of heading plus 3 bytes, because the zeros would otherwise end the string.
    struct Case {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"someone else's file", "[Device]\nBaudRate=9600\n"},
        {"empty", ""},
        {"a later format", replaceLine(0, "TL310-SIMULATOR-CARDS 2")},
        {"cut off in a card", good.left(good.size() / 2)},
        {"cut off before the end line", good.left(good.lastIndexOf("end "))},
        {"not hex in a block", editLine(5, [](QByteArray &l) { l[3] = 'G'; })},
        {"a block one byte short", editLine(5, [](QByteArray &l) { l.chop(2); })},
        {"card count disagrees", good.left(good.lastIndexOf("end ")) + "end 3\n"},
        {"serial not the manufacturer block's", editLine(3, [](QByteArray &l) { l[5] = l[5] == '0' ? '1' : '0'; })},
        {"reader beyond the cards", replaceLine(2, "reader 2")},
        {"baud rate no issuer has", editLine(1, [](QByteArray &l) { l.replace("19200", "1234"); })},
        {"something after the end", good + "card 00000000\n"},
        {"binary", QByteArray("TL310-SIMULATOR-CARDS 1\n\0\0\xff", 27)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        user.boxes.clear();
        // Files left by the previous case are removed; a .damaged file still there would push the
        // next one to a numbered name.
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".damaged"));
        writeAll(path(), c.text);

        SimulatedIssuer sim(clock);
        CardStore store(path());
        EXPECT_EQ(store.load(sim), CardStore::LoadResult::SetAside);
        // The issuer starts as new, the file keeps every byte under its new name.
        EXPECT_EQ(SerializeSimulator(sim), fresh);
        // The file is renamed, not copied: nothing remains at the old path, which leaves it free
        // for the next save.
        EXPECT_FALSE(QFileInfo::exists(path()));
        EXPECT_EQ(readAll(path() + QStringLiteral(".damaged")), c.text);
        ASSERT_EQ(user.boxes.size(), 1u);
        EXPECT_EQ(user.boxes[0].flags & 0xF0, MB_ICONERROR);
        EXPECT_TRUE(user.boxes[0].text.contains(QDir::toNativeSeparators(path()))) << user.boxes[0].text.toStdString();
        EXPECT_TRUE(user.boxes[0].text.contains(QStringLiteral("tl310-cards.dat.damaged")));

        // Saving afterwards makes a new file and leaves the damaged one alone.
        EXPECT_TRUE(store.save(sim));
        EXPECT_EQ(readAll(path()), fresh);
        EXPECT_EQ(readAll(path() + QStringLiteral(".damaged")), c.text);
    }
}

TEST_F(CardStoreTest, AnEarlierDamagedFileIsNeverReplaced)
{
    // The first damaged file gets the plain suffix and later ones count from -2, so with two names
    // taken the third file must become .damaged-3.
    writeAll(path() + QStringLiteral(".damaged"), "first");
    writeAll(path() + QStringLiteral(".damaged-2"), "second");
    writeAll(path(), "third");
    SimulatedIssuer sim(clock);
    CardStore store(path());
    EXPECT_EQ(store.load(sim), CardStore::LoadResult::SetAside);
    EXPECT_EQ(readAll(path() + QStringLiteral(".damaged")), "first");
    EXPECT_EQ(readAll(path() + QStringLiteral(".damaged-2")), "second");
    EXPECT_EQ(readAll(path() + QStringLiteral(".damaged-3")), "third");
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_TRUE(user.boxes[0].text.contains(QStringLiteral(".damaged-3")));
}

TEST_F(CardStoreTest, FailedSaveIsToldInTheSimulatorWindow)
{
    // The folder does not exist, and save is expected to report that instead of creating it.
    const QString missing = dir.filePath(QStringLiteral("no-such-folder/tl310-cards.dat"));
    SimulatedIssuer sim(clock);
    CardStore store(missing);
    EXPECT_FALSE(store.save(sim));
    EXPECT_TRUE(store.lastError().contains(QDir::toNativeSeparators(missing))) << store.lastError().toStdString();

    SimulatorWindow window(sim, &store);
    window.saveNow();
    // The window is never shown in this test, so isVisible would be false in both states; isHidden
    // tells whether the label itself was hidden.
    EXPECT_FALSE(window.lbSaveError->isHidden());
    EXPECT_EQ(window.lbSaveError->text(), store.lastError());

    // Once the folder is there the next save goes through and the notice goes away.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("no-such-folder")));
    window.saveNow();
    EXPECT_TRUE(window.lbSaveError->isHidden());
    EXPECT_TRUE(QFileInfo::exists(missing));
}

TEST(CardStoreName, SitsBesideTheSettingsFile)
{
    // The name keeps the settings file's folder and the case of its base name, and replaces the
    // extension with -cards.dat.
    EXPECT_EQ(CardStoreFileNameFor(QStringLiteral("/opt/tl/tl310.ini")), QStringLiteral("/opt/tl/tl310-cards.dat"));
    EXPECT_EQ(CardStoreFileNameFor(QStringLiteral("/home/op/.local/share/tl310/TL310.ini")),
              QStringLiteral("/home/op/.local/share/tl310/TL310-cards.dat"));
}
