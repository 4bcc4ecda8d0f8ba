// Time as the simulated issuer sees it. A card operation with no card on the reader waits for
// one, up to the card time-out; tests and the window replace the clock so that waiting costs
// nothing and a card can be presented in the middle of a wait.
#pragma once

#include <cstdint>
#include <functional>

class SimClock {
public:
    virtual ~SimClock() = default;
    virtual uint64_t nowMs() = 0;
    virtual void sleepMs(uint32_t ms) = 0;
};

// Wall-clock time; a wait really blocks the calling thread.
class SteadySimClock : public SimClock {
public:
    uint64_t nowMs() override;
    void sleepMs(uint32_t ms) override;
};

// Time that moves only when somebody sleeps. The hook runs after every sleep with the new time,
// which is where a test puts a card on the reader "while the issuer waits".
class ManualSimClock : public SimClock {
public:
    uint64_t nowMs() override { return m_now; }
    void sleepMs(uint32_t ms) override
    {
        m_now += ms;
        m_slept += ms;
        if (m_onSleep)
            m_onSleep(m_now);
    }
    void setOnSleep(std::function<void(uint64_t)> hook) { m_onSleep = std::move(hook); }
    uint64_t totalSleptMs() const { return m_slept; }

private:
    uint64_t m_now = 0;
    uint64_t m_slept = 0;
    std::function<void(uint64_t)> m_onSleep;
};
