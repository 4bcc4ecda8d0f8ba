// The device seam: one virtual per operation of the maker's library, in the argument order of
// the C functions. Three backends stand behind it: the vendor library, the simulated issuer
// and the tests' mock. Boolean results are already reduced to the low byte of the C result.
#pragma once

#include <cstdint>

class DeviceLibrary {
public:
    virtual ~DeviceLibrary() = default;

    virtual int32_t OpenCommPort(int32_t port, int32_t baud) = 0;
    virtual bool CallClock(int32_t h, int32_t machineNo) = 0;
    virtual bool GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag) = 0;
    virtual void SetClockModel(int32_t h, int32_t model, double version, int32_t flag) = 0;
    virtual void UnCallClock(int32_t h) = 0;
    virtual bool DisConnectClock(int32_t h) = 0;
    virtual bool SetClientCode(int32_t h, int32_t blockCode) = 0;
    virtual bool SetSecurityCode(int32_t h, const char *oldCode, const char *newCode) = 0;
    virtual bool ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b) = 0;
    virtual void SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b) = 0;
    virtual bool ReadManagerCard(int32_t h, char *text /* 100 bytes */) = 0;
    virtual bool SetManagerCard(int32_t h, const char *cardNo) = 0;
    virtual bool SetClockBaudRate(int32_t h, int32_t baud) = 0;
    virtual void SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3) = 0;
    virtual void SetPortRWCardTimeOut(int32_t h, int32_t milliseconds) = 0;
    virtual void SetClockState(int32_t h, int32_t state) = 0;
    virtual bool ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode) = 0;
    virtual bool WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode) = 0;
    virtual bool WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode) = 0;
    virtual bool ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode) = 0;
    virtual bool ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style) = 0;
    virtual bool ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times,
                              int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                              int32_t *groupId, int32_t *style) = 0;
    virtual bool WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times,
                                int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved) = 0;
    virtual bool WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                               int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5,
                               int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved) = 0;
    virtual bool WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode) = 0;
    virtual bool ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode) = 0;
    virtual int32_t GetRecentErrCode() = 0;

    // Closing the port handle is the backend's business: the simulator's handles are not
    // operating-system handles.
    virtual void CloseHandle(int32_t h) = 0;
};
