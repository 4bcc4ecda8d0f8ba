// The simulated issuer with faults on demand: it stands in front of a SimulatedIssuer and makes
// chosen calls fail the way a real issuer, port or card fails, so that every action can be shown
// to survive them. Faults are armed by setting the public `faults`; each fires as described
// beside it and the rest of the calls reach the issuer unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/DeviceLibrary.h"
#include "device/simulator/SimulatedIssuer.h"

class FaultyIssuer : public DeviceLibrary {
public:
    struct Faults {
        // After this many more blocks have been written to the card (-1: never), the card leaves
        // the reader in the middle of the next write: the blocks of that command before the cut
        // stay written, the rest keep their old contents, and the command fails with error code
        // 8. Fires once; the card stays off until it is put back.
        int cardOffAfterBlocks = -1;
        // Every card operation on a card that is on the reader fails authentication (code 5),
        // as with a card whose keys are not the device password. Nothing is read or written.
        bool authFails = false;
        // The n-th call from now (1: the next one) fails with failCode without reaching the
        // issuer; 0 arms nothing. GetRecentErrCode and CloseHandle are not counted.
        int failCall = 0;
        int32_t failCode = SimulatedIssuer::ErrNoCard;
        // The issuer has stopped answering: every call that crosses the link fails (code 3),
        // DisConnectClock included, which still lets the port go.
        bool silent = false;
        // DisConnectClock is refused (code 3); the library lets the port go all the same.
        bool refuseDisconnect = false;
    };

    explicit FaultyIssuer(SimulatedIssuer &issuer) : m_issuer(issuer) {}

    Faults faults;
    SimulatedIssuer &issuer() { return m_issuer; }
    // How many faults have fired so far.
    int fired() const { return m_fired; }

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
    void CloseHandle(int32_t h) override;

private:
    // Where a call goes: settled by the library alone, across the link, or on to the card.
    enum class Reach { Library, Link, Card };
    // False, with the error code set, when an armed fault stops this call.
    bool admit(Reach reach);
    bool fail(int32_t code);
    // A write of the given card blocks, in the order the command writes them, through `forward`.
    template <class Forward> bool writeBlocks(const std::vector<int> &blocks, Forward forward);
    std::vector<int> recordBlocks() const;

    SimulatedIssuer &m_issuer;
    std::optional<int32_t> m_error; // the code of a failure made here, until the next call
    int m_fired = 0;
};
