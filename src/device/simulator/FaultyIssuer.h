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

#include "device/DeviceLibraryOverrides.inc"
    void CloseHandle(int32_t h) override;

  private:
    // Where a call goes: settled by the library alone, across the link, or on to the card.
    enum class Reach { Library, Link, Card };
    // Which card blocks a call writes: none, the one its block code names, the holder record's.
    enum class Writes { None, Block, Record };
    std::vector<int> blocksWritten(Writes writes, int32_t blockCode) const;
    // An operation passed on to the issuer unless an armed fault stops it, by kind of result.
    template <class Call> int32_t passHandle(Reach reach, const std::vector<int> &, Call call);
    template <class Call> bool passBool(Reach reach, const std::vector<int> &writes, Call call);
    template <class Call> void passVoid(Reach reach, const std::vector<int> &, Call call);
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
