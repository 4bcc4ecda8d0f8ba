// The round-trip table through the two backends that speak the C interface in this process:
// the loader of a shared library, and the wire to a host whose dispatcher calls the library's
// C functions (here over an in-process transport).
#include <dlfcn.h>

#include "device/Tessaline.h"
#include "device/VendorLibrary.h"
#include "device/bridge/HostDispatch.h"
#include "device/bridge/WireLibrary.h"
#include "support/BuildPaths.h"
#include "support/DeviceRoundTrip.h"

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

const RoundTripBackend kLoader{"Loader", [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
                                   VendorLoadResult r = LoadVendorLibrary(recordingLibrary());
                                   EXPECT_EQ(r.status, VendorLoadResult::Status::Loaded) << r.message;
                                   return std::move(r.library);
                               }};

const RoundTripBackend kWire{"Wire", [](const std::string &) -> std::unique_ptr<DeviceLibrary> {
                                 auto host = std::make_unique<InProcessHost>(recordingLibrary());
                                 EXPECT_TRUE(host->loaded()) << dlerror();
                                 if (!host->loaded())
                                     return nullptr;
                                 return host;
                             }};

INSTANTIATE_TEST_SUITE_P(InProcess, DeviceRoundTripTest, ::testing::Values(kLoader, kWire), RoundTripBackendName);

} // namespace
