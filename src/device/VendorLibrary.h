// The issuer maker's own library, loaded at run time by full path and reached through the C
// functions of Tessaline.h.
#pragma once

#include <memory>
#include <string>

#include "device/DeviceLibrary.h"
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
    std::string path;            // the file that was tried (UTF-8)
    std::string missingFunction; // the first of the 27 functions the file lacks, if that was the cause
    std::string systemError;     // the loader's own words (dlerror text or the Windows error text)
    std::string message;         // a one-line English summary naming the file and the cause, for logs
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

    int32_t OpenCommPort(int32_t port, int32_t baud) override;
    bool CallClock(int32_t h, int32_t machineNo) override;
    bool GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag) override;
    void SetClockModel(int32_t h, int32_t model, double version, int32_t flag) override;
    void UnCallClock(int32_t h) override;
    bool DisConnectClock(int32_t h) override;
    bool SetClientCode(int32_t h, int32_t blockCode) override;
    bool SetSecurityCode(int32_t h, const char *oldCode, const char *newCode) override;
    bool ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b) override;
    void SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b) override;
    bool ReadManagerCard(int32_t h, char *text) override;
    bool SetManagerCard(int32_t h, const char *cardNo) override;
    bool SetClockBaudRate(int32_t h, int32_t baud) override;
    void SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3) override;
    void SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) override;
    void SetClockState(int32_t h, int32_t state) override;
    bool ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode) override;
    bool WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode) override;
    bool WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode) override;
    bool ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode) override;
    bool ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style) override;
    bool ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times,
                      int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                      int32_t *groupId, int32_t *style) override;
    bool WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times,
                        int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved) override;
    bool WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                       int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t groupPos,
                       int32_t groupId, int32_t style, int32_t reserved) override;
    bool WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode) override;
    bool ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode) override;
    int32_t GetRecentErrCode() override;

    // The vendor's handle is the operating system's handle of the serial port.
    void CloseHandle(int32_t h) override;

    // The 27 exported names, in the order of Tessaline.h.
    static const char *const kFunctionNames[27];

private:
    friend VendorLoadResult LoadVendorLibrary(const std::string &path);
    struct Functions {
        PFN_OpenCommPort OpenCommPort;
        PFN_CallClock CallClock;
        PFN_GetClockModel GetClockModel;
        PFN_SetClockModel SetClockModel;
        PFN_UnCallClock UnCallClock;
        PFN_DisConnectClock DisConnectClock;
        PFN_SetClientCode SetClientCode;
        PFN_SetSecurityCode SetSecurityCode;
        PFN_ReadClockMode ReadClockMode;
        PFN_SetClockMode SetClockMode;
        PFN_ReadManagerCard ReadManagerCard;
        PFN_SetManagerCard SetManagerCard;
        PFN_SetClockBaudRate SetClockBaudRate;
        PFN_SetPortPara SetPortPara;
        PFN_SetPortRWCardTimeOut SetPortRWCardTimeOut;
        PFN_SetClockState SetClockState;
        PFN_ReadCardMessage ReadCardMessage;
        PFN_WriteCardMessage WriteCardMessage;
        PFN_WriteICCardPassWord WriteICCardPassWord;
        PFN_ReadICCardSerialNo ReadICCardSerialNo;
        PFN_ReadICCard ReadICCard;
        PFN_ReadICCardEx ReadICCardEx;
        PFN_WriteAllICCard WriteAllICCard;
        PFN_WriteICCardEx WriteICCardEx;
        PFN_WriteCardManyGroupChecks WriteCardManyGroupChecks;
        PFN_ReadCardManyGroupChecks ReadCardManyGroupChecks;
        PFN_GetRecentErrCode GetRecentErrCode;
    };

    VendorLibrary(void *module, std::string path, const Functions &fns);

    void *m_module;
    std::string m_path;
    Functions m_fn;
};
