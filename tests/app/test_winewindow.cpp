// The real window end to end through the x86_64 host under wine64, with the simulator built as a
// Windows DLL behind it and COM1 mapped to a pseudo-terminal: connecting, writing and reading a
// card, writing and reading a sector and disconnecting make the same device calls, in the same
// order and with the same answers on screen, as the same run on the in-process simulator. An
// unmapped port is refused as a missing port is. Skipped where wine64 or the cross-built files
// are absent; the first start makes this program's own Wine prefix in the build folder.
// Each way the maker's library or its host can fail costs the operator one message and the
// connection, never the window, and the next connect works once the fault is gone.
#include <QComboBox>
#include <QLineEdit>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <thread>
#include <unistd.h>

#include "device/simulator/SimulatedIssuer.h"
#include "device/wine/BridgeLibrary.h"
#include "platform/TL_Consts.h"
#include "support/BuildPaths.h"
#include "support/CallLog.h"
#include "support/WindowFixture.h"
#include "support/WineWindowSession.h"

namespace {

struct SessionRun {
    std::vector<std::string> calls;
    std::vector<QString> texts;    // every box, in order
    std::vector<QString> readBack; // the card's fields and the sector's blocks as read
};

class WineWindow : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        std::string skip;
        plan = PlanBuiltDll("Tessaline-sim-x86_64.dll", "wine-prefix-window", skip);
        if (!skip.empty())
            GTEST_SKIP() << skip;
        ASSERT_EQ(plan.status, HostPlan::Status::Ready);
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        pty = ::ptsname(master);
        writeFile("Models.ini", "A=310\n");
    }
    void TearDown() override
    {
        window.reset();
        if (master >= 0)
            ::close(master);
        WindowFixture::TearDown();
    }

    SessionRun session(DeviceLibrary &lib)
    {
        CallLog log(lib);
        TfrmMain &w = makeWindow(&log);
        user.boxes.clear();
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
        act(w.actDisConnect);
        EXPECT_FALSE(IsValidHandle(w.DeviceSession.Handle));
        window.reset();
        run.calls = log.calls;
        return run;
    }

    HostPlan plan;
    int master = -1;
    std::string pty;
};

TEST_F(WineWindow, SameCallsAndAnswersAsTheInProcessSimulator)
{
    SimulatedIssuer sim;
    const SessionRun inProcess = session(sim);
    ASSERT_FALSE(inProcess.calls.empty());

    BridgeLibrary bridge(plan, {{SimulatedIssuer::kPort, pty}});
    const SessionRun wine = session(bridge);
    EXPECT_EQ(wine.calls, inProcess.calls);
    EXPECT_EQ(wine.texts, inProcess.texts);
    EXPECT_EQ(wine.readBack, inProcess.readBack);
    EXPECT_EQ(wine.readBack[0], QStringLiteral("12345"));
    EXPECT_EQ(wine.readBack[7], QStringLiteral("CAFEBABEDEADBEEF0000000000000001"));
}

TEST_F(WineWindow, UnmappedPortIsRefusedAsAMissingPort)
{
    BridgeLibrary bridge(plan, {{SimulatedIssuer::kPort, pty}});
    TfrmMain &w = makeWindow(&bridge);
    user.boxes.clear();
    w.cbComPort->setCurrentIndex(3);
    TfrmMain::Execute(w.actConnect);
    EXPECT_FALSE(IsValidHandle(w.DeviceSession.Handle));
    EXPECT_EQ(user.texts(), std::vector<QString>{QString::fromUtf8(TL_Consts::sPortInvalid).replace("%d", "4")});
    EXPECT_TRUE(bridge.host().running());
    window.reset(); // before the library it was made with
}

TEST_F(WineWindow, AChangedPortMapAppliesAtTheNextConnect)
{
    PortMap ports;
    BridgeLibrary bridge(plan, {});
    bridge.host().setPortSource([&] { return ports; });
    TfrmMain &w = makeWindow(&bridge);
    user.boxes.clear();
    w.cbComPort->setCurrentIndex(SimulatedIssuer::kPort - 1);
    TfrmMain::Execute(w.actConnect);
    EXPECT_EQ(user.texts(), std::vector<QString>{QString::fromUtf8(TL_Consts::sPortInvalid).replace("%d", "1")});
    expectDisconnectedLook();
    const pid_t before = bridge.host().pid();
    // The operator maps COM1 and connects again: the host that knew the old map is replaced.
    ports[SimulatedIssuer::kPort] = pty;
    user.boxes.clear();
    TfrmMain::Execute(w.actConnect);
    expectConnectedLook();
    EXPECT_TRUE(user.texts().empty());
    EXPECT_NE(bridge.host().pid(), before);
    TfrmMain::Execute(w.actDisConnect);
    window.reset();
}

TEST_F(WineWindow, AMappedDeviceThatCannotBeOpenedIsNamedWithoutAskingTheLibrary)
{
    const std::string file = dir.filePath(QStringLiteral("ttyUSB0")).toStdString();
    std::ofstream(file) << "not a device";
    const std::pair<std::string, QString> cases[] = {
        {"/dev/tl310-unplugged", QStringLiteral("COM1 映射到的设备 /dev/tl310-unplugged 不存在 (未插入?)")},
        {file, QString::fromUtf8(TL_Consts::sPortDeviceNotChar).arg(1).arg(QString::fromStdString(file))},
    };
    for (const auto &c : cases) {
        BridgeLibrary bridge(plan, {{SimulatedIssuer::kPort, c.first}});
        TfrmMain &w = makeWindow(&bridge);
        user.boxes.clear();
        w.cbComPort->setCurrentIndex(SimulatedIssuer::kPort - 1);
        TfrmMain::Execute(w.actConnect);
        EXPECT_EQ(user.texts(), std::vector<QString>{QString::fromUtf8(TL_Consts::sPortInvalid).replace("%d", "1") +
                                                     "\n" + c.second});
        expectDisconnectedLook();
        // The library was not asked: no host was started for it.
        EXPECT_FALSE(bridge.host().running());
        window.reset();
    }
}

using namespace std::chrono_literals;

// What the library's file holds while the fault lasts, and how the window meets it.
struct FaultCase {
    const char *name;
    const char *file;      // a built library, or null for a file that is no library at all
    bool atConnect;        // met by the connect; otherwise by reading a card once connected
    bool killHost;         // the host is killed while the call is under way
    const char *operation; // the call the message names
    const char *detail;    // what it says of the cause
};

const FaultCase kFaults[] = {
    {"crash", "Tessaline-crash-x86_64.dll", false, false, "ReadICCardEx", "访问冲突 0xC0000005"},
    {"hang", "Tessaline-hang-x86_64.dll", false, false, "ReadICCardEx", "5 秒内没有应答"},
    {"killed", "Tessaline-hang-x86_64.dll", false, true, "ReadICCardEx", "宿主程序意外退出 (被信号 9 终止)"},
    {"missing function", "Tessaline-sim-incomplete-x86_64.dll", true, false, "OpenCommPort",
     "设备库缺少函数 ReadCardManyGroupChecks"},
    {"not a library", nullptr, true, false, "OpenCommPort", "无法加载设备库"},
    {"other bitness", "Tessaline-sim-i686.dll", true, false, "OpenCommPort", "无法加载设备库"},
    {"missing DLL", "Tessaline-absent-x86_64.dll", true, false, "OpenCommPort",
     "无法加载设备库：找不到它所需的 tl310-absent.dll"},
};

TEST_F(WineWindow, EachFaultOfTheLibraryCostsOneMessageAndTheConnectionOnly)
{
    namespace fs = std::filesystem;
    const std::string built = BuiltLibraryDir() + "/";
    for (const FaultCase &c : kFaults)
        if (c.file && ::access((built + c.file).c_str(), R_OK) != 0)
            GTEST_SKIP() << built << c.file << " was not built (no MinGW-w64 cross compiler)";
    // The library sits where an operator would put it; the fault and its cure are copies there.
    const std::string library = dir.filePath(QStringLiteral("Tessaline.dll")).toStdString();
    auto install = [&](const char *file) {
        if (file) {
            fs::copy_file(built + file, library, fs::copy_options::overwrite_existing);
        } else {
            std::ofstream(library, std::ios::trunc) << "MZ, but no library\n";
        }
    };
    HostPlan faulty = plan;
    faulty.library = library;
    {
        // The prefix is made before anything is timed.
        install("Tessaline-sim-x86_64.dll");
        BridgeLibrary warm(faulty, {{SimulatedIssuer::kPort, pty}});
        ASSERT_NE(warm.OpenCommPort(SimulatedIssuer::kPort, 9600), -1);
    }
    const QString prefix = QString::fromUtf8(TL_Consts::sBridgeFailed).section(QStringLiteral("%3"), 0, 0);
    const QString suffix = QString::fromUtf8(TL_Consts::sBridgeFailed).section(QStringLiteral("%3"), 1);
    for (const FaultCase &c : kFaults) {
        SCOPED_TRACE(c.name);
        install(c.file);
        BridgeLibrary bridge(faulty, {{SimulatedIssuer::kPort, pty}});
        bridge.host().setTimeoutFloor(1000ms);
        TfrmMain &w = makeWindow(&bridge);
        if (!c.atConnect) {
            TfrmMain::Execute(w.actConnect);
            ASSERT_TRUE(IsValidHandle(w.DeviceSession.Handle));
        }
        user.boxes.clear();
        std::thread killer;
        if (c.killHost) {
            bridge.host().setTimeoutFloor(30000ms);
            killer = std::thread([pid = bridge.host().pid()] {
                std::this_thread::sleep_for(500ms);
                ::kill(pid, SIGKILL);
            });
        }
        const auto started = std::chrono::steady_clock::now();
        TfrmMain::Execute(c.atConnect ? w.actConnect : w.actReadCardInfo);
        const auto took = std::chrono::steady_clock::now() - started;
        if (killer.joinable())
            killer.join();
        EXPECT_LT(took, c.killHost ? std::chrono::milliseconds(20s) : bridge.host().callTimeout() + 10s);

        const std::vector<QString> texts = user.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].startsWith(prefix.arg(QString::fromStdString(library), QLatin1String(c.operation))))
            << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QString::fromUtf8(c.detail))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("日志: ") + QString::fromStdString(plan.logFile)))
            << texts[0].toStdString();
        EXPECT_TRUE(texts[0].endsWith(suffix)) << texts[0].toStdString();
        EXPECT_FALSE(bridge.host().running());
        expectDisconnectedLook();
        EXPECT_TRUE(w.isEnabled());

        // The fault gone, the same window connects through a fresh host and disconnects.
        install("Tessaline-sim-x86_64.dll");
        user.boxes.clear();
        TfrmMain::Execute(w.actConnect);
        expectConnectedLook();
        TfrmMain::Execute(w.actDisConnect);
        expectDisconnectedLook();
        EXPECT_TRUE(user.texts().empty()) << user.texts()[0].toStdString();
        window.reset(); // before the library it was made with
    }
}

} // namespace
