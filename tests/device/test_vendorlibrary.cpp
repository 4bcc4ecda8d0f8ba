// The loader end to end, against the project's own simulator built as the maker's library, and
// against copies of it that lack a function or answer booleans with rubbish in the upper bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "device/DeviceSession.h"
#include "device/VendorLibrary.h"
#include "support/BuildPaths.h"

namespace {

std::string libraryPath(const char *name) { return BuiltLibraryDir() + "/lib" + name + ".so"; }

// F_GETFD only reads the descriptor's flags, so asking changes nothing and -1 means the number is
// not open. A closed number may be handed out again by a later open, so ask right after the close
// and before anything else is opened.
bool fdOpen(int32_t h) { return fcntl(h, F_GETFD) != -1; }

// Sets only the port, the speed and the machine number. Handle and Model are read from the session
// after ConnectDevice has run. The simulator answers for machine 1; the tests pass 2 when they
// want a port that opens but stays silent.
TDeviceSession com1(uint8_t machine = 1)
{
    TDeviceSession s;
    s.Port = 1;
    s.BaudRate = 9600;
    s.ClockId = machine;
    return s;
}

// Puts the variable back when the test's scope ends, also when an ASSERT leaves the test early.
// The environment belongs to the whole process, so a value left behind would steer later tests.
class EnvironmentGuard {
public:
    EnvironmentGuard()
    {
        const char *v = std::getenv(kVendorLibraryEnv);
        // Kept apart from the text because an unset variable and one set to nothing both leave
        // m_value empty, yet one must be restored with unsetenv and the other with setenv.
        m_had = v != nullptr;
        if (v)
            m_value = v;
    }
    ~EnvironmentGuard()
    {
        if (m_had)
            setenv(kVendorLibraryEnv, m_value.c_str(), 1);
        else
            unsetenv(kVendorLibraryEnv);
    }

private:
    bool m_had = false;
    std::string m_value;
};

TEST(VendorLibraryPathTest, EnvironmentWinsElseTheProgramsOwnFolder)
{
    // Must come before the first unsetenv or setenv, or it would save the test's own change as the
    // value to restore.
    EnvironmentGuard guard;
    unsetenv(kVendorLibraryEnv);
    // Both spellings of the folder must give the same path, so a slash at the end is not doubled.
    for (const char *dir : {"/opt/tl310", "/opt/tl310/"}) {
        VendorLibraryLocation where = ChooseVendorLibraryPath(dir);
        EXPECT_EQ(where.path, "/opt/tl310/libTessaline.so") << dir;
        EXPECT_FALSE(where.fromEnvironment);
    }

    setenv(kVendorLibraryEnv, "", 1);
    EXPECT_EQ(ChooseVendorLibraryPath("/opt/tl310").path, "/opt/tl310/libTessaline.so") << "empty counts as unset";

    setenv(kVendorLibraryEnv, "/srv/issuer/libOther.so", 1);
    VendorLibraryLocation where = ChooseVendorLibraryPath("/opt/tl310");
    EXPECT_EQ(where.path, "/srv/issuer/libOther.so");
    EXPECT_TRUE(where.fromEnvironment);
}

TEST(VendorLibraryLoadTest, MissingFileIsNoErrorAndRelativePathIsNeverResolved)
{
    // An absent file has a status of its own and no message, which lets a caller tell it from a
    // library that is there but cannot be used.
    VendorLoadResult missing = LoadVendorLibrary("/nonexistent-tl310/libTessaline.so");
    EXPECT_EQ(missing.status, VendorLoadResult::Status::NotPresent);
    EXPECT_EQ(missing.library, nullptr);
    EXPECT_TRUE(missing.message.empty());

    // Even with the file right there in the current folder, a bare name is refused.
    char cwd[4096];
    // The current folder is shared by the whole process. It is saved here and restored before the
    // result is checked, so a failed expectation cannot leave later tests in another folder.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(BuiltLibraryDir().c_str()), 0);
    VendorLoadResult relative = LoadVendorLibrary("libTessaline-sim.so");
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(relative.status, VendorLoadResult::Status::Failed);
    EXPECT_EQ(relative.library, nullptr);
    EXPECT_NE(relative.message.find("libTessaline-sim.so"), std::string::npos) << relative.message;
}

TEST(VendorLibraryLoadTest, FileThatIsNoLibraryIsReportedWithTheLoadersWords)
{
    const std::string path = ::testing::TempDir() + "tl310-not-a-library.so";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the loader opens it.
    std::ofstream(path) << "not a shared object\n";

    VendorLoadResult r = LoadVendorLibrary(path);
    // Removed before the checks, so the file does not stay behind whatever they find.
    std::remove(path.c_str());

    EXPECT_EQ(r.status, VendorLoadResult::Status::Failed);
    EXPECT_EQ(r.library, nullptr);
    // The two fields separate the causes: systemError is filled when the system refuses the file,
    // missingFunction when the library opens but a name is not found in it.
    EXPECT_TRUE(r.missingFunction.empty());
    EXPECT_FALSE(r.systemError.empty());
    EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
}

TEST(VendorLibraryLoadTest, LibraryLackingAFunctionNamesIt)
{
    const std::string path = libraryPath("Tessaline-sim-incomplete");
    VendorLoadResult r = LoadVendorLibrary(path);

    ASSERT_EQ(r.status, VendorLoadResult::Status::Failed) << "build the Tessaline-sim-incomplete target: " << path;
    EXPECT_EQ(r.library, nullptr);
    EXPECT_EQ(r.missingFunction, "ReadCardManyGroupChecks");
    EXPECT_NE(r.message.find(path), std::string::npos) << r.message;
    EXPECT_NE(r.message.find("ReadCardManyGroupChecks"), std::string::npos) << r.message;
}

class SimulatorThroughLoaderTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can use lib without
    // checking it for null.
    void SetUp() override
    {
        VendorLoadResult r = LoadVendorLibrary(libraryPath("Tessaline-sim"));
        ASSERT_EQ(r.status, VendorLoadResult::Status::Loaded) << r.message;
        // The result owns the library through a unique_ptr; the move hands it to the fixture,
        // which keeps it until the test is over.
        lib = std::move(r.library);
    }

    std::unique_ptr<VendorLibrary> lib;
    std::vector<ConnectFailure> reports;
    // Collects what ConnectDevice announces, so a test can check both which failure was told and
    // that a good connection tells none.
    std::function<void(ConnectFailure)> report = [this](ConnectFailure f) { reports.push_back(f); };
};

TEST_F(SimulatorThroughLoaderTest, AllFunctionsResolveAndTheIssuerWorks)
{
    // A set drops duplicates, so the size shows 27 different names; a name entered twice in the
    // table would make it smaller.
    std::set<std::string> names(std::begin(VendorLibrary::kFunctionNames), std::end(VendorLibrary::kFunctionNames));
    EXPECT_EQ(names.size(), 27u);

    TDeviceSession s = com1();
    ASSERT_TRUE(ConnectDevice(s, *lib, 0, report));
    EXPECT_TRUE(IsExtendedModel(s.Model)) << s.Model;
    EXPECT_TRUE(fdOpen(s.Handle)) << "the handle is a real operating-system handle";

    int64_t serial = 0;
    EXPECT_TRUE(lib->ReadICCardSerialNo(s.Handle, &serial, 1));
    EXPECT_NE(serial, 0);

    ASSERT_TRUE(lib->SetClientCode(s.Handle, 2));
    ASSERT_TRUE(lib->WriteAllICCard(s.Handle, "4711", "Li", 1234, 3, -1, 0, 830, 0));
    // The same 50 bytes that test_wire.cpp gives the card number of ReadICCardEx.
    char cardNo[50], name[50], pwd[50];
    int32_t money, times, r[5], groupPos = -1, groupId, style;
    ASSERT_TRUE(lib->ReadICCardEx(s.Handle, cardNo, name, pwd, &money, &times, &r[0], &r[1], &r[2], &r[3], &r[4],
                                  &groupPos, &groupId, &style));
    EXPECT_STREQ(cardNo, "4711");
    EXPECT_STREQ(name, "Li");
    EXPECT_EQ(money, 1234);
    EXPECT_EQ(style, 830);

    EXPECT_EQ(lib->OpenCommPort(2, 9600), -1);
    // Asked directly after the failed open, as another library call in between could change the
    // recent code.
    EXPECT_EQ(lib->GetRecentErrCode(), 2) << "the simulator's code for a port without an issuer";

    // Copied first, so the check below looks at the old descriptor whatever DisconnectDevice does
    // to the session.
    const int32_t h = s.Handle;
    EXPECT_TRUE(DisconnectDevice(s, *lib));
    EXPECT_FALSE(fdOpen(h)) << "the library gives the port up on disconnect";
    // The assignment yields s itself, so ConnectDevice works on a fresh session and nothing is
    // carried over from the first connection.
    EXPECT_TRUE(ConnectDevice(s = com1(), *lib, 0, report)) << "and it can be opened again";
    EXPECT_TRUE(DisconnectDevice(s, *lib));
    EXPECT_TRUE(reports.empty());
}

TEST_F(SimulatorThroughLoaderTest, ClosingTheHandleReleasesThePort)
{
    TDeviceSession s = com1(2); // nobody answers to machine 2
    int32_t h = 0;
    // Copies the handle at the moment the failure is reported, while the session still holds it.
    // ASSERT_NE(h, 0) below confirms that this ran with an open port.
    auto noted = [&](ConnectFailure f) {
        reports.push_back(f);
        h = s.Handle;
    };
    EXPECT_FALSE(ConnectDevice(s, *lib, 0, noted));
    EXPECT_EQ(reports, std::vector<ConnectFailure>{ConnectFailure::NoAnswer});
    ASSERT_NE(h, 0);
    EXPECT_FALSE(fdOpen(h)) << "CloseDevicePort closed the operating-system handle";

    s = com1();
    ASSERT_TRUE(ConnectDevice(s, *lib, 0, report)) << "the simulated port was released with it";
    // Here the port is closed without DisconnectDevice, and the connect that follows shows that
    // this alone frees it.
    CloseDevicePort(s, *lib);
    s = com1();
    EXPECT_TRUE(ConnectDevice(s, *lib, 0, report));
    EXPECT_TRUE(DisconnectDevice(s, *lib));
}

TEST(VendorLibraryLoadTest, BooleansAreReadFromTheLowByteOnly)
{
    // This copy answers false as 0x5A00 and true as 0x5A01.
    VendorLoadResult r = LoadVendorLibrary(libraryPath("Tessaline-sim-noisy"));
    ASSERT_EQ(r.status, VendorLoadResult::Status::Loaded) << r.message;
    // Only a reference: r owns the library and has to outlive every use of lib.
    VendorLibrary &lib = *r.library;

    int32_t h = lib.OpenCommPort(1, 9600);
    ASSERT_TRUE(IsValidHandle(h));
    // Nobody answers to machine 7, so the copy returns 0x5A00. Read as a whole number that is not
    // zero and would count as true; its low byte 0x00 gives the right false. For machine 1 the low
    // byte of 0x5A01 is 1.
    EXPECT_FALSE(lib.CallClock(h, 7));
    EXPECT_TRUE(lib.CallClock(h, 1));
    EXPECT_TRUE(lib.DisConnectClock(h));
}

} // namespace
