// The issuer at the far end of the serial test library's line: each request is decoded, the same
// operation is run on a SimulatedIssuer, and its outputs, result and error code are encoded as
// the answer. So the card state, the rules and the error codes are the simulator's own, whether
// the program reaches it in its own process or through a COM port.
#pragma once

#include <functional>

#include "device/serial/SerialFrame.h"
#include "device/simulator/SimulatedIssuer.h"

class IssuerEmulator {
  public:
    explicit IssuerEmulator(SimulatedIssuer &issuer) : m_issuer(issuer) {}

    // The answer body to a request body; a request that breaks the format gets a refusal.
    serial::Bytes answer(const serial::Bytes &request);

    // Told of every request taken, before it runs.
    void setOnCall(std::function<void(deviceops::Op)> hook) { m_onCall = std::move(hook); }

    SimulatedIssuer &issuer() { return m_issuer; }

  private:
    int32_t run(wire::DecodedCall &call);

    SimulatedIssuer &m_issuer;
    std::function<void(deviceops::Op)> m_onCall;
};

// The issuer's time for the emulator: a wait really takes as long as it says, and the issuer's
// clock moves by exactly that much, not by how late the system woke it. So the issuer's card wait
// ends after the same number of steps as on a simulated clock, and a hook told how long the
// issuer has waited for a card in all can lay one "3 s into the wait" at the same moment of the
// same call, whether the wait is one long call or many short ones.
class WaitingClock : public SimClock {
  public:
    uint64_t nowMs() override { return m_waited; }
    void sleepMs(uint32_t ms) override;
    void setOnWaited(std::function<void(uint64_t totalMs)> hook) { m_onWaited = std::move(hook); }
    uint64_t waitedMs() const { return m_waited; }

  private:
    SteadySimClock m_steady;
    uint64_t m_waited = 0;
    std::function<void(uint64_t)> m_onWaited;
};
