// The real window through the x86_64 host under wine64 and the serial test library, whose every
// call crosses Wine's serial layer to a pseudo-terminal where the issuer emulator answers from a
// simulated issuer: connecting, a card write on a newer model with the card laid on the reader
// 3 s into the wait, reading the card, writing and reading a sector, a batch of 20 cards and
// disconnecting make the same device calls, the same boxes and the same card as the same run on
// the in-process simulator. Pulling the cable in the middle of a call costs one message, and the
// window connects again once the line is back. Skipped where wine64 or the cross-built files are
// absent; the first start makes this test's own Wine prefix in the build folder.
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <stdlib.h>
#include <thread>

#include "device/serial/EmulatorLink.h"
#include "device/wine/BridgeLibrary.h"
#include "platform/TL_Consts.h"
#include "support/CallLog.h"
#include "support/WindowFixture.h"
#include "support/WineWindowSession.h"

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

constexpr uint64_t kCardLaidAfterMs = 3000; // of the issuer's waiting for a card
constexpr int kBatchCards = 20;
constexpr int32_t kBlockCode = 6;

struct SessionRun {
    std::vector<std::string> calls; // as the library saw them
    std::vector<QString> texts;     // every box, in order
    std::vector<QString> readBack;  // the card's fields and the sector's blocks as read
    MifareCard::Blocks card{};      // the card at the end, as the issuer holds it
};

// The emulator on its own thread, as it would run in its own process: the test reaches its
// issuer only through commands, or once the thread has ended.
class EmulatorThread {
  public:
    explicit EmulatorThread(const std::string &link) : line(emulator, link) {}
    ~EmulatorThread() { stop(); }
    bool start(std::string *why)
    {
        if (!line.plug(why))
            return false;
        thread = std::thread([this] { line.run(-1, 2); });
        return true;
    }
    void stop()
    {
        if (!thread.joinable())
            return;
        line.stop();
        thread.join();
    }

    std::shared_ptr<WaitingClock> clock = std::make_shared<WaitingClock>();
    SimulatedIssuer issuer{clock};
    IssuerEmulator emulator{issuer};
    EmulatorLink line;
    std::thread thread;
};

class SerialWindow : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        std::string skip;
        plan = PlanBuiltDll("Tessaline-serial-x86_64.dll", "wine-prefix-serial", skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        ASSERT_EQ(plan.status, HostPlan::Status::Ready);
        // The port map takes plain ASCII paths only, and the scratch folder is named after the
        // application, whose name is the window's Chinese title once a window was made.
        char folder[] = "/tmp/tl310-serialline-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        linkFolder = folder;
        link = linkFolder + "/line";
        writeFile("Models.ini", "A=310\n");
        QString list = U("[卡号]\t工号\t姓名\n");
        for (int k = 1; k <= kBatchCards; ++k)
            list +=
                QStringLiteral("%1\tE%2\t").arg(3000 + k).arg(k) + U("测试") + QString::number(k) + QLatin1Char('\n');
        writeFile("List.txt", list.toUtf8());
    }
    void TearDown() override
    {
        window.reset();
        if (!linkFolder.empty())
            std::filesystem::remove_all(linkFolder);
        WindowFixture::TearDown();
    }

    // Lays the issuer's only card on its reader once the issuer has waited kCardLaidAfterMs for a
    // card, counted on its own clock: the same moment of the same call on either issuer.
    template <class Clock> static void layCardLater(SimulatedIssuer &issuer, Clock &clock)
    {
        issuer.takeCardOff();
        clock.setOnWaited([&issuer, laid = false](uint64_t waited) mutable {
            if (!laid && waited >= kCardLaidAfterMs) {
                laid = true;
                issuer.putCardOnReader(0);
            }
        });
    }

    SessionRun session(DeviceLibrary &lib)
    {
        CallLog log(lib);
        TfrmMain &w = makeWindow(&log);
        user.boxes.clear();
        // The fake clock moves little on each pump, so the window's 10 s card wait outlasts the
        // issuer's 3 s however often a bridged call lets the window pump.
        user.msPerPump = 1;
        // The holder record in sector 1, so that the batch's group block (block 4) is one the
        // card lets it write.
        w.RestoreBlockSelection(kBlockCode);
        EXPECT_EQ(w.GetBlockCode(), kBlockCode);
        SessionRun run;
        auto act = [&](QAction *a) {
            TfrmMain::Execute(a);
            for (const QString &t : user.texts())
                run.texts.push_back(t);
            user.boxes.clear();
        };
        act(w.actConnect);
        EXPECT_TRUE(IsValidHandle(w.DeviceSession.Handle));
        CardAndSectorSteps(w, act, run.readBack);
        w.cbCardStyleB->setCurrentIndex(0);
        w.edBatGroup->setText(QStringLiteral("7"));
        w.edOverTime->setText(QStringLiteral("5"));
        for (int k = 0; k < kBatchCards; ++k)
            user.answer(IDYES);
        act(w.actStartWriteCard);
        for (QLineEdit *e : {w.meCardNo, w.meName})
            e->clear();
        act(w.actReadCardInfo);
        for (QLineEdit *e : {w.meCardNo, w.meName})
            run.readBack.push_back(e->text());
        act(w.actDisConnect);
        EXPECT_FALSE(IsValidHandle(w.DeviceSession.Handle));
        window.reset();
        run.calls = log.calls;
        return run;
    }

    HostPlan plan;
    std::string linkFolder, link;
};

// ManualSimClock's hook under the name WaitingClock gives it: both move only by the issuer's waits.
struct ManualWaits {
    ManualSimClock &clock;
    void setOnWaited(std::function<void(uint64_t)> hook)
    {
        clock.setOnSleep([this, hook](uint64_t) { hook(clock.totalSleptMs()); });
    }
};

TEST_F(SerialWindow, SameCallsBoxesAndCardAsTheInProcessSimulator)
{
    auto clock = std::make_shared<ManualSimClock>();
    SimulatedIssuer sim(clock);
    ManualWaits waits{*clock};
    layCardLater(sim, waits);
    SessionRun inProcess = session(sim);
    inProcess.card = sim.rawCard(0);
    ASSERT_FALSE(inProcess.calls.empty());

    EmulatorThread line(link);
    layCardLater(line.issuer, *line.clock);
    std::vector<std::string> arrived;
    line.emulator.setOnCall([&arrived](deviceops::Op op) { arrived.push_back(deviceops::SpecOf(op).name); });
    std::string why;
    ASSERT_TRUE(line.start(&why)) << why;
    SessionRun serial;
    {
        BridgeLibrary bridge(plan, {{SimulatedIssuer::kPort, link}});
        serial = session(bridge);
    }
    line.stop();
    serial.card = line.issuer.rawCard(0);

    EXPECT_EQ(serial.calls, inProcess.calls);
    EXPECT_EQ(serial.texts, inProcess.texts);
    EXPECT_EQ(serial.readBack, inProcess.readBack);
    EXPECT_EQ(serial.card, inProcess.card);
    // The card was really waited for, written, and then rewritten by the batch.
    EXPECT_GE(line.clock->waitedMs(), kCardLaidAfterMs);
    ASSERT_EQ(serial.readBack.size(), 10u);
    EXPECT_EQ(serial.readBack[0], QStringLiteral("12345"));
    EXPECT_EQ(serial.readBack[7], QStringLiteral("CAFEBABEDEADBEEF0000000000000001"));
    EXPECT_EQ(serial.readBack[8], QString::number(3000 + kBatchCards));
    // Every call but the error code (the library keeps it from the last answer) and the
    // system's close of the handle crossed the line, once, as itself.
    std::vector<std::string> sent;
    for (const std::string &c : serial.calls)
        if (c != "GetRecentErrCode" && c != "CloseHandle")
            sent.push_back(c);
    EXPECT_EQ(arrived, sent);
}

TEST_F(SerialWindow, CablePulledMidCallCostsOneMessageAndTheWindowConnectsAgain)
{
    namespace fs = std::filesystem;
    EmulatorThread line(link);
    // The reader stays empty; one second into the issuer's wait for a card the cable comes out.
    line.issuer.takeCardOff();
    line.clock->setOnWaited([&line](uint64_t waited) {
        if (waited >= 1000 && line.line.plugged())
            line.line.unplug();
    });
    std::string why;
    ASSERT_TRUE(line.start(&why)) << why;
    BridgeLibrary bridge(plan, {{SimulatedIssuer::kPort, link}});
    TfrmMain &w = makeWindow(&bridge);
    w.RestoreBlockSelection(kBlockCode);
    TfrmMain::Execute(w.actConnect);
    expectConnectedLook();
    user.boxes.clear();

    w.meCardNo->setText(QStringLiteral("4711"));
    w.meName->setText(U("李四"));
    user.answer(IDNO);
    TfrmMain::Execute(w.actWriteCardInfo);
    EXPECT_EQ(user.texts(), std::vector<QString>{U(TL_Consts::sWriteRetry)});
    EXPECT_FALSE(fs::exists(link)) << "the emulator's link outlived the cable";
    EXPECT_TRUE(bridge.host().running());
    EXPECT_TRUE(w.isEnabled());

    // The operator disconnects, plugs the cable in again and connects: the same window and the
    // same host reach the issuer on its new line and read the card laid on the reader.
    user.boxes.clear();
    TfrmMain::Execute(w.actDisConnect);
    expectDisconnectedLook();
    line.line.post("plug");
    line.line.post("card");
    for (int k = 0; k < 1000 && !fs::exists(link); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(link));
    TfrmMain::Execute(w.actConnect);
    expectConnectedLook();
    w.meCardNo->clear();
    TfrmMain::Execute(w.actReadCardInfo);
    TfrmMain::Execute(w.actDisConnect);
    expectDisconnectedLook();
    EXPECT_TRUE(user.texts().empty()) << user.texts()[0].toStdString();
    window.reset(); // before the library it was made with
    line.stop();
    EXPECT_EQ(line.issuer.cardOnReader(), std::optional<size_t>(0));
}

} // namespace
