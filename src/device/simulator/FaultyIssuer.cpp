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

int32_t FaultyIssuer::OpenCommPort(int32_t port, int32_t baud)
{
    return admit(Reach::Library) ? m_issuer.OpenCommPort(port, baud) : -1;
}

bool FaultyIssuer::CallClock(int32_t h, int32_t machineNo)
{
    return admit(Reach::Link) && m_issuer.CallClock(h, machineNo);
}

bool FaultyIssuer::GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag)
{
    return admit(Reach::Link) && m_issuer.GetClockModel(h, model, version, flag);
}

void FaultyIssuer::SetClockModel(int32_t h, int32_t model, double version, int32_t flag)
{
    if (admit(Reach::Library))
        m_issuer.SetClockModel(h, model, version, flag);
}

void FaultyIssuer::UnCallClock(int32_t h)
{
    if (admit(Reach::Link))
        m_issuer.UnCallClock(h);
}

bool FaultyIssuer::DisConnectClock(int32_t h)
{
    if (admit(Reach::Link) && !faults.refuseDisconnect)
        return m_issuer.DisConnectClock(h);
    // The library lets the port go whatever the issuer answered.
    m_issuer.CloseHandle(h);
    return m_error ? false : fail(SimulatedIssuer::ErrNoAnswer);
}

bool FaultyIssuer::SetClientCode(int32_t h, int32_t blockCode)
{
    return admit(Reach::Link) && m_issuer.SetClientCode(h, blockCode);
}

bool FaultyIssuer::SetSecurityCode(int32_t h, const char *oldCode, const char *newCode)
{
    return admit(Reach::Link) && m_issuer.SetSecurityCode(h, oldCode, newCode);
}

bool FaultyIssuer::ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b)
{
    return admit(Reach::Link) && m_issuer.ReadClockMode(h, mode, a, b);
}

void FaultyIssuer::SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b)
{
    if (admit(Reach::Link))
        m_issuer.SetClockMode(h, mode, a, b);
}

bool FaultyIssuer::ReadManagerCard(int32_t h, char *text)
{
    return admit(Reach::Link) && m_issuer.ReadManagerCard(h, text);
}

bool FaultyIssuer::SetManagerCard(int32_t h, const char *cardNo)
{
    return admit(Reach::Link) && m_issuer.SetManagerCard(h, cardNo);
}

bool FaultyIssuer::SetClockBaudRate(int32_t h, int32_t baud)
{
    return admit(Reach::Link) && m_issuer.SetClockBaudRate(h, baud);
}

void FaultyIssuer::SetPortPara(int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3)
{
    if (admit(Reach::Library))
        m_issuer.SetPortPara(h, baud, p1, p2, p3);
}

void FaultyIssuer::SetPortRWCardTimeOut(int32_t h, int32_t milliseconds)
{
    if (admit(Reach::Library))
        m_issuer.SetPortRWCardTimeOut(h, milliseconds);
}

void FaultyIssuer::SetClockState(int32_t h, int32_t state)
{
    if (admit(Reach::Link))
        m_issuer.SetClockState(h, state);
}

bool FaultyIssuer::ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode)
{
    return admit(Reach::Card) && m_issuer.ReadCardMessage(h, block, blockCode);
}

bool FaultyIssuer::WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode)
{
    return admit(Reach::Card) &&
           writeBlocks({blockCode & 63}, [&] { return m_issuer.WriteCardMessage(h, block, blockCode); });
}

bool FaultyIssuer::WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode)
{
    return admit(Reach::Card) &&
           writeBlocks({blockCode & 63}, [&] { return m_issuer.WriteICCardPassWord(h, trailer, blockCode); });
}

bool FaultyIssuer::ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode)
{
    // The serial number is read before any authentication.
    return admit(Reach::Link) && m_issuer.ReadICCardSerialNo(h, serial, mode);
}

bool FaultyIssuer::ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style)
{
    return admit(Reach::Card) && m_issuer.ReadICCard(h, cardNo, name, money, times, style);
}

bool FaultyIssuer::ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times,
                                int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                                int32_t *groupId, int32_t *style)
{
    return admit(Reach::Card) &&
           m_issuer.ReadICCardEx(h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos, groupId, style);
}

bool FaultyIssuer::WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times,
                                  int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved)
{
    return admit(Reach::Card) && writeBlocks(recordBlocks(), [&] {
               return m_issuer.WriteAllICCard(h, cardNo, name, money, times, groupPos, groupId, style, reserved);
           });
}

bool FaultyIssuer::WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                                 int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5,
                                 int32_t groupPos, int32_t groupId, int32_t style, int32_t reserved)
{
    return admit(Reach::Card) && writeBlocks(recordBlocks(), [&] {
               return m_issuer.WriteICCardEx(h, cardNo, name, overPwd, money, times, r1, r2, r3, r4, r5, groupPos,
                                             groupId, style, reserved);
           });
}

bool FaultyIssuer::WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode)
{
    return admit(Reach::Card) &&
           writeBlocks({blockCode & 63}, [&] { return m_issuer.WriteCardManyGroupChecks(h, groupText, blockCode); });
}

bool FaultyIssuer::ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode)
{
    return admit(Reach::Card) && m_issuer.ReadCardManyGroupChecks(h, text, size, blockCode);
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
