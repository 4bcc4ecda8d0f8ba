// The round-trip table through every backend that speaks the C interface: the loader of a shared
// library, the wire to a host whose dispatcher calls the library's C functions over an in-process
// transport, and the real hosts under Wine with the recording library built as a DLL: the x86_64
// host under wine64 and the i686 host under 32-bit Wine, each in a Wine prefix of this test
// program's own, and the x86_64 host once more behind libtessaline-bridge.so. A Wine backend is skipped, saying why,
// where its Wine, the cross-built files or (for i686) a way to execute 32-bit x86 code are missing. CTest runs the i686
// backend as a test of its own (device_roundtrip_i686), so that its skip never hides the others' passing.
#include <dlfcn.h>
#include <sys/stat.h>

#include "device/Tessaline.h"
#include "device/VendorLibrary.h"
#include "device/bridge/HostDispatch.h"
#include "device/bridge/WireLibrary.h"
#include "device/wine/BridgeLibrary.h"
#include "support/BuildPaths.h"
#include "support/DeviceRoundTrip.h"
#include "support/Wine32.h"

namespace {

std::string recordingLibrary()
{
    return BuiltLibraryDir() + "/libTessaline-recording.so";
}

// The host's side without the process: frames go straight to the dispatcher.
class InProcessHost : public WireLibrary {
  public:
    explicit InProcessHost(const std::string &path) : m_module(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!m_module)
            return;
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    m_functions.library.name = reinterpret_cast<PFN_##name>(dlsym(m_module, #name));
#include "device/DeviceOps.inc"
    }
    ~InProcessHost() override
    {
        if (m_module)
            dlclose(m_module);
    }
    bool loaded() const
    {
        return m_module != nullptr;
    }

  protected:
    wire::Bytes exchange(const wire::Bytes &callFrame) override
    {
        std::string why;
        std::optional<wire::DecodedCall> call = wire::DecodeCall(callFrame.data(), callFrame.size(), &why);
        if (!call)
            return wire::EncodeError(wire::ErrBadFrame, why);
        return wire::Dispatch(*call, m_functions);
    }

  private:
    void *m_module;
    HostFunctions m_functions{};
};

const RoundTripBackend kLoader{"Loader",
                               [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
                                   VendorLoadResult r = LoadVendorLibrary(recordingLibrary());
                                   EXPECT_EQ(r.status, VendorLoadResult::Status::Loaded) << r.message;
                                   return std::move(r.library);
                               },
                               nullptr};

const RoundTripBackend kWire{"Wire",
                             [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
                                 auto host = std::make_unique<InProcessHost>(recordingLibrary());
                                 EXPECT_TRUE(host->loaded()) << dlerror();
                                 if (!host->loaded())
                                     return nullptr;
                                 return host;
                             },
                             nullptr};

// The recording DLL of one bitness through its host, in a prefix of this test program's own.
HostPlan winePlan(const std::string &dll, const std::string &prefixName)
{
    const std::string lib = BuiltLibraryDir();
    const char *path = std::getenv("PATH");
    HostPlan plan = PlanHost(lib + "/" + dll, {lib}, lib + "/..", "", WineSearch{path ? path : ""});
    plan.prefix = lib + "/../" + prefixName;
    plan.ownPrefix = true;
    return plan;
}

HostPlan wineX64Plan()
{
    return winePlan("Tessaline-recording-x86_64.dll", "wine-prefix-roundtrip");
}

const RoundTripBackend kWineX64{
    "WineX64",
    [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
        return std::make_unique<BridgeLibrary>(wineX64Plan(), PortMap{});
    },
    []() -> std::string {
        const std::string lib = BuiltLibraryDir();
        for (const char *f : {"/Tessaline-recording-x86_64.dll", "/tl310-dllhost-x86_64.exe"})
            if (::access((lib + f).c_str(), R_OK) != 0)
                return lib + f + " was not built (no MinGW-w64 cross compiler)";
        const HostPlan plan = wineX64Plan();
        if (plan.status == HostPlan::Status::NeedsWine64)
            return "wine64 is not installed (Debian package wine64): the host cannot run here";
        EXPECT_EQ(plan.status, HostPlan::Status::Ready);
        return {};
    }};

const std::vector<std::string> kI686Files{"Tessaline-recording-i686.dll", "tl310-dllhost-i686.exe"};

HostPlan wineI686Plan()
{
    return winePlan("Tessaline-recording-i686.dll", "wine-prefix-roundtrip-i686");
}

const RoundTripBackend kWineI686{"WineI686",
                                 [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
                                     const HostPlan plan = wineI686Plan();
                                     EXPECT_EQ(plan.status, HostPlan::Status::Ready);
                                     EXPECT_EQ(plan.arch, WineArch::X86);
                                     PrepareWine32Prefix(plan.wine, plan.prefix, {});
                                     if (::testing::Test::HasFailure())
                                         return nullptr;
                                     auto bridge = std::make_unique<TimedBridge>(plan, PortMap{});
                                     bridge->host().setTimeoutFloor(kWine32CallFloor);
                                     return bridge;
                                 },
                                 []() -> std::string {
                                     WineTools wine;
                                     return Wine32Unavailable(BuiltLibraryDir(), kI686Files, &wine);
                                 }};

// libtessaline-bridge.so as a C program loads it, choosing the DLL, the host and the prefix from
// its environment: the same host as WineX64, in the prefix of its settings folder. The library keeps one host for the
// process; it is ended before each case so that the new host starts with that case's recording
// file in its environment.
std::string solibHome()
{
    return BuiltLibraryDir() + "/../solib-home-roundtrip";
}

const RoundTripBackend kSolib{
    "Solib",
    [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
        const std::string lib = BuiltLibraryDir();
        ::mkdir(solibHome().c_str(), 0700);
        ::setenv("TL310_HOME", solibHome().c_str(), 1);
        ::setenv("TESSALINE_DLL", (lib + "/Tessaline-recording-x86_64.dll").c_str(), 1);
        ::unsetenv("WINEPREFIX");
        VendorLoadResult r = LoadVendorLibrary(lib + "/libtessaline-bridge.so");
        EXPECT_EQ(r.status, VendorLoadResult::Status::Loaded) << r.message;
        void *module = dlopen((lib + "/libtessaline-bridge.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(module, nullptr);
        if (!module)
            return nullptr;
        if (auto release = reinterpret_cast<void (*)()>(dlsym(module, "TessalineBridgeRelease")))
            release();
        else
            ADD_FAILURE() << "no TessalineBridgeRelease";
        dlclose(module);
        return std::move(r.library);
    },
    []() -> std::string {
        const std::string lib = BuiltLibraryDir();
        if (::access((lib + "/libtessaline-bridge.so").c_str(), R_OK) != 0)
            return lib + "/libtessaline-bridge.so was not built";
        return kWineX64.unavailable();
    }};

INSTANTIATE_TEST_SUITE_P(AllBackends, DeviceRoundTripTest,
                         ::testing::Values(kLoader, kWire, kWineX64, kWineI686, kSolib), RoundTripBackendName);

} // namespace
