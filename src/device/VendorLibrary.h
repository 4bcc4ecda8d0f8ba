// The issuer maker's own library, loaded at run time by full path and reached through the C
// functions of Tessaline.h.
#pragma once

#include <memory>
#include <string>

#include "device/DeviceLibrary.h"
#include "device/DeviceOpTable.h"
#include "device/Tessaline.h"

// Where the maker's library is looked for. The environment variable wins; otherwise the file
// sits beside the program. Neither the current folder nor the loader's search path is ever
// consulted, so a stray copy elsewhere cannot take over the issuer.
struct VendorLibraryLocation {
    std::string path;             // UTF-8
    bool fromEnvironment = false; // true when TL310_DEVICE_LIBRARY named it
};

constexpr const char *kVendorLibraryEnv = "TL310_DEVICE_LIBRARY";
#ifdef _WIN32
constexpr const char *kVendorLibraryFile = "Tessaline.dll";
#else
constexpr const char *kVendorLibraryFile = "libTessaline.so";
#endif

// programDir: the folder of the running program (UTF-8), with or without a trailing separator.
VendorLibraryLocation ChooseVendorLibraryPath(const std::string &programDir);

class VendorLibrary;

struct VendorLoadResult {
    enum class Status {
        NotPresent, // no file at the path: the simulator stands in, nothing to report
        Loaded,
        Failed, // the file is there but unusable: report it, then use the simulator
    };
    Status status = Status::NotPresent;
    std::string path;                       // the file that was tried (UTF-8)
    std::string missingFunction;            // the first of the 27 functions the file lacks, if that was the cause
    std::string systemError;                // the loader's own words (dlerror text or the Windows error text)
    std::string message;                    // a one-line English summary naming the file and the cause, for logs
    std::unique_ptr<VendorLibrary> library; // set only when Loaded
};

// Loads the library at an absolute path. A relative path is refused rather than resolved
// against the current folder.
VendorLoadResult LoadVendorLibrary(const std::string &path);

class VendorLibrary : public DeviceLibrary {
  public:
    ~VendorLibrary() override;
    VendorLibrary(const VendorLibrary &) = delete;
    VendorLibrary &operator=(const VendorLibrary &) = delete;

    const std::string &path() const { return m_path; }

#include "device/DeviceLibraryOverrides.inc"

    // The vendor's handle is the operating system's handle of the serial port.
    void CloseHandle(int32_t h) override;

    // The exported names, in the order of the operations.
    static const char *const kFunctionNames[deviceops::kLibraryOps];

  private:
    friend VendorLoadResult LoadVendorLibrary(const std::string &path);
    VendorLibrary(void *module, std::string path, const DeviceFunctions &fns);

    void *m_module;
    std::string m_path;
    DeviceFunctions m_fn;
};
