#include "device/simulator/FaultyIssuer.h"

#include "device/simulator/HolderRecord.h"

bool FaultyIssuer::fail(int32_t code)
{
    m_error = code;
    ++m_fired;
    return false;
}

bool FaultyIssuer::admit(Reach reach)
{
    m_error.reset();
    if (faults.failCall > 0 && --faults.failCall == 0)
        return fail(faults.failCode);
    if (reach != Reach::Library && faults.silent)
        return fail(SimulatedIssuer::ErrNoAnswer);
    // Without a card the issuer's own wait and "no card" answer are the realistic outcome.
    if (reach == Reach::Card && faults.authFails && m_issuer.cardOnReader())
        return fail(SimulatedIssuer::ErrAuthFailed);
    return true;
}

std::vector<int> FaultyIssuer::recordBlocks() const
{
    return HolderRecordBlocks(m_issuer.state().blockCode & 63);
}

template <class Forward> bool FaultyIssuer::writeBlocks(const std::vector<int> &blocks, Forward forward)
{
    int &left = faults.cardOffAfterBlocks;
    const std::optional<size_t> onReader = m_issuer.cardOnReader();
    if (left < 0 || !onReader)
        return forward();
    if (static_cast<size_t>(left) >= blocks.size()) {
        const bool ok = forward();
        if (ok)
            left -= static_cast<int>(blocks.size());
        return ok;
    }
    const size_t cut = static_cast<size_t>(left);
    left = -1;
    if (cut == 0) {
        // Gone before the command reached it: the issuer waits for a card and gives up.
        m_issuer.takeCardOff();
        ++m_fired;
        return forward();
    }
    // Gone part-way: the issuer writes the whole command, then the blocks from the cut on get
    // their old contents back, which is what the card holds when it left in between.
    const MifareCard::Blocks before = m_issuer.rawCard(*onReader);
    if (!forward())
        return false;
    MifareCard &card = m_issuer.card(*onReader);
    for (size_t i = cut; i < blocks.size(); ++i)
        card.setRawBlock(blocks[i], before[static_cast<size_t>(blocks[i])]);
    m_issuer.takeCardOff();
    return fail(SimulatedIssuer::ErrNoCard);
}

std::vector<int> FaultyIssuer::blocksWritten(Writes writes, int32_t blockCode) const
{
    switch (writes) {
    case Writes::Block: return {blockCode & 63};
    case Writes::Record: return recordBlocks();
    case Writes::None: break;
    }
    return {};
}

template <class Call> int32_t FaultyIssuer::passHandle(Reach reach, const std::vector<int> &, Call call)
{
    return admit(reach) ? call() : -1;
}

template <class Call> bool FaultyIssuer::passBool(Reach reach, const std::vector<int> &writes, Call call)
{
    if (!admit(reach))
        return false;
    return writes.empty() ? call() : writeBlocks(writes, call);
}

template <class Call> void FaultyIssuer::passVoid(Reach reach, const std::vector<int> &, Call call)
{
    if (admit(reach))
        call();
}

#define TL_SKIP_DisConnectClock
#define TL_SKIP_GetRecentErrCode
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret FaultyIssuer::name params                                                                                      \
    {                                                                                                                  \
        return pass##kind(Reach::reach, blocksWritten(Writes::writes, blockArg), [&] { return m_issuer.name args; });  \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_DisConnectClock
#undef TL_SKIP_GetRecentErrCode

bool FaultyIssuer::DisConnectClock(int32_t h)
{
    if (admit(Reach::Link) && !faults.refuseDisconnect)
        return m_issuer.DisConnectClock(h);
    // The library lets the port go whatever the issuer answered.
    m_issuer.CloseHandle(h);
    return m_error ? false : fail(SimulatedIssuer::ErrNoAnswer);
}

int32_t FaultyIssuer::GetRecentErrCode()
{
    return m_error ? *m_error : m_issuer.GetRecentErrCode();
}

// Closing the port is the operating system's business and never fails; it is not counted.
void FaultyIssuer::CloseHandle(int32_t h)
{
    m_issuer.CloseHandle(h);
}
