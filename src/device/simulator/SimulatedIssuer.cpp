/*
 * Plays the card issuer and the library that drives it, keeping the port, the issuer's settings
 * and a set of cards in memory. A command typically spends its line time on the clock, checks the
 * connection, then its arguments, and only then waits for a card. The port must be opened and the
 * issuer called first, and both ends must use the same baud rate. Card access uses the issuer's
 * security code as the key, with the block code choosing key A or B. Failures leave a code for
 * GetRecentErrCode, and the change hook runs when a call ends.
 */
#include "device/simulator/SimulatedIssuer.h"

#include "device/HexDigit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The rates the issuer itself can be set to. The port side accepts any positive rate, so a
// mismatch can be produced on purpose.
constexpr int32_t kBaudRates[] = {9600, 19200, 38400, 57600, 115200};
// Longest single sleep while waiting for a card, and so the longest delay before a card put on the
// reader is noticed.
constexpr uint32_t kCardWaitStepMs = 20;

// Exactly 2 * n hex digits, either case, into n bytes.
bool parseHex(const char *text, uint8_t *out, size_t n)
{
    // The exact length is required up front, so the loop cannot read past the end of the text.
    if (!text || std::strlen(text) != 2 * n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        // Bytes before the bad digit are already in out by now, so callers parse into a local
        // buffer and use it only on success.
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    return true;
}

// The destination must hold the text and one zero byte more; its size is not known here.
void copyText(char *dst, const std::string &src)
{
    std::memcpy(dst, src.data(), src.size());
    dst[src.size()] = '\0';
}

MifareCard::KeyType keyTypeOf(int32_t blockCode)
{
    // Bit 6 picks the key and the low six bits the block: code 69 is 64 + 5, block 5 with key B.
    return (blockCode & 64) ? MifareCard::KeyType::B : MifareCard::KeyType::A;
}

// Whole milliseconds, rounded up, that `bytes` take on the link at 10 bits a byte.
uint32_t lineMs(size_t bytes, int32_t baud)
{
    if (baud <= 0)
        return 0;
    const uint64_t bits = static_cast<uint64_t>(bytes) * 10u;
    // Adding baud - 1 before the division rounds up. 20 bytes at 9600 are 200 bits, or 20.83 ms,
    // and count as 21.
    return static_cast<uint32_t>((bits * 1000u + static_cast<uint64_t>(baud) - 1u) / static_cast<uint64_t>(baud));
}

} // namespace

// Every library call tells the hook when it ends, whichever way it ends.
class SimulatedIssuer::Call {
  public:
    explicit Call(SimulatedIssuer &issuer) : m_issuer(issuer) {}
    // The destructor runs after the return expression has been evaluated, so the hook already sees
    // the error code set by a fail in that expression.
    ~Call() { m_issuer.changed(); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

  private:
    SimulatedIssuer &m_issuer;
};

// Both frames are added up before rounding, so a whole exchange is rounded once rather than once
// per direction.
uint32_t SimulatedIssuer::exchangeMs(size_t requestPayload, size_t replyPayload, int32_t baud)
{
    return lineMs(requestPayload + replyPayload + 2 * kFrameBytes, baud) + kTurnaroundMs;
}

// Only spends time: it sets no error and changes no setting, so each command still makes its own
// checks afterwards. needsCall is false for the commands that go out even to an issuer not yet
// called, and answers replaces the default test, equal baud rates, where more decides whether a
// reply comes.
void SimulatedIssuer::exchange(int32_t h, size_t requestPayload, size_t replyPayload, bool needsCall,
                               std::optional<bool> answers)
{
    // The library refuses a closed port, or an issuer it was never told to call, without sending.
    if (!m_serialTiming || !portOpen(h) || (needsCall && !m_called))
        return;
    const bool answered = answers.value_or(m_portBaud == m_deviceBaud);
    // Without a reply only the request occupies the line, and then the caller sits out the full
    // no-answer wait.
    const uint32_t ms = answered ? exchangeMs(requestPayload, replyPayload, m_portBaud)
                                 : lineMs(requestPayload + kFrameBytes, m_portBaud) + kNoAnswerWaitMs;
    // A clock may run a hook while it sleeps, so the state can differ afterwards; the commands
    // test it after this call.
    m_clock->sleepMs(ms);
}

size_t SimulatedIssuer::recordBytes() const
{
    // Gives 32 for a record of two blocks and 48 for one of three. Only the line time depends on
    // it.
    return HolderRecordBlocks(m_blockCode & 63).size() * MifareCard::kBlockSize;
}

void SimulatedIssuer::changed()
{
    // A copy: the hook may replace itself.
    if (auto hook = m_onChange)
        hook();
}

// A null clock is replaced by wall-clock time, so m_clock can be used without a test.
SimulatedIssuer::SimulatedIssuer(std::shared_ptr<SimClock> clock)
    : m_clock(clock ? std::move(clock) : std::make_shared<SteadySimClock>())
{
    parseKey(kDefaultSecurityCode, m_securityCode);
    // The first card carries the issuer's own code as both keys, so it can be read and written
    // with either key choice from the start.
    putCardOnReader(addCard(m_securityCode, m_securityCode));
}

bool SimulatedIssuer::parseKey(const char *text, MifareCard::Key &key)
{
    // Parses into a temporary, so key keeps its old value when the text is rejected.
    MifareCard::Key k{};
    if (!parseHex(text, k.data(), k.size()))
        return false;
    key = k;
    return true;
}

// Gives 12 uppercase digits, a form parseKey reads back to the same key.
std::string SimulatedIssuer::keyText(const MifareCard::Key &key)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t b : key) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 0x0F]);
    }
    return s;
}

// Returns false so that a caller can record the code and leave in one statement. A successful call
// does not clear the code, so it is meaningful only after a failure.
bool SimulatedIssuer::fail(int32_t code)
{
    m_lastError = code;
    return false;
}

// A closed port or an uncalled issuer is reported before a baud mismatch, so ErrNoAnswer means
// that the connection was made but the rates have since parted.
bool SimulatedIssuer::reachable(int32_t h)
{
    if (!portOpen(h) || !m_called)
        return fail(ErrNotConnected);
    if (m_portBaud != m_deviceBaud)
        return fail(ErrNoAnswer);
    return true;
}

bool SimulatedIssuer::waitForCard()
{
    if (m_onReader)
        return true;
    const uint64_t start = m_clock->nowMs();
    // With a time-out of zero the first pass through the loop fails at once, without sleeping.
    const uint64_t limit = static_cast<uint64_t>(m_cardTimeoutMs);
    for (;;) {
        uint64_t elapsed = m_clock->nowMs() - start;
        if (elapsed >= limit)
            return fail(ErrNoCard);
        // The last sleep is cut to what is left: a limit of 50 ms is slept as 20, 20 and 10 on a
        // clock that moves exactly.
        m_clock->sleepMs(static_cast<uint32_t>(std::min<uint64_t>(kCardWaitStepMs, limit - elapsed)));
        // Looking again before the time is tested lets a card that arrives during the last sleep
        // still count.
        if (m_onReader)
            return true;
    }
}

bool SimulatedIssuer::checkBlockCode(int32_t blockCode, int &block, MifareCard::KeyType &type)
{
    // Anything beyond seven bits is rejected, negative codes included, so block ends up between 0
    // and 63.
    if ((blockCode & ~0x7F) != 0)
        return fail(ErrBadArgument);
    block = blockCode & 63;
    type = keyTypeOf(blockCode);
    return true;
}

// Translates the card's answer into the library's error codes. A missing block and a contradictory
// trailer both come out as a bad argument.
bool SimulatedIssuer::cardStatus(MifareCard::Status s)
{
    switch (s) {
    case MifareCard::Status::Ok: return true;
    case MifareCard::Status::AuthFailed: return fail(ErrAuthFailed);
    case MifareCard::Status::Refused: return fail(ErrBlockRefused);
    case MifareCard::Status::BadBlock:
    case MifareCard::Status::BadData: break;
    }
    return fail(ErrBadArgument);
}

bool SimulatedIssuer::blockReachable(int32_t h, int32_t blockCode, int &block, MifareCard::KeyType &type)
{
    // The connection is tested first; block and type are set only when the result is true.
    return reachable(h) && checkBlockCode(blockCode, block, type);
}

bool SimulatedIssuer::readCardBlock(int block, MifareCard::KeyType type, MifareCard::Block &data)
{
    // The order matters: the card reference is taken only once a card is known to be there. The
    // same security code serves for key A and key B.
    return waitForCard() && cardStatus(cardOnReaderRef().read(block, type, m_securityCode, data));
}

bool SimulatedIssuer::writeCardBlock(int block, MifareCard::KeyType type, const MifareCard::Block &data)
{
    return waitForCard() && cardStatus(cardOnReaderRef().write(block, type, m_securityCode, data));
}

// --- port, machine and issuer settings -----------------------------------------------------

int32_t SimulatedIssuer::OpenCommPort(int32_t port, int32_t baud)
{
    Call call(*this);
    // Only one handle can be open at a time, so a second opening fails until the first is closed.
    if (port != kPort || m_handle != 0) {
        fail(ErrPortUnavailable);
        return -1;
    }
    if (baud <= 0) {
        fail(ErrBadArgument);
        return -1;
    }
    // Numbers count up instead of being reused, so a handle kept from an earlier opening does not
    // match the new one.
    m_handle = m_nextHandle++;
    m_portBaud = baud;
    // A fresh port has no partner yet: CallClock has to succeed before the other commands get
    // through.
    m_called = false;
    return m_handle;
}

bool SimulatedIssuer::CallClock(int32_t h, int32_t machineNo)
{
    Call call(*this);
    exchange(h, 1, 1, false, machineNo == m_machineNo && m_portBaud == m_deviceBaud);
    if (!portOpen(h))
        return fail(ErrNotConnected);
    // Assigned, not just set: a call to another machine number or at the wrong rate also ends a
    // connection that existed before.
    m_called = machineNo == m_machineNo && m_portBaud == m_deviceBaud;
    return m_called || fail(ErrNoAnswer);
}

bool SimulatedIssuer::GetClockModel(int32_t h, int32_t *model, double *version, int32_t *flag)
{
    Call call(*this);
    exchange(h, 0, 6);
    if (!reachable(h))
        return false;
    if (!model || !version || !flag)
        return fail(ErrBadArgument);
    // Model 0 stands for an issuer that cannot tell its model; the outputs are left untouched.
    if (m_model == 0)
        return fail(ErrModelUnknown);
    *model = m_model;
    *version = m_version;
    *flag = m_modelFlag;
    return true;
}

// Records what the library was told and sends nothing. GetClockModel does not see these values,
// because it reports the issuer's own model.
void SimulatedIssuer::SetClockModel(int32_t h, int32_t model, double version, int32_t flag)
{
    Call call(*this);
    if (!portOpen(h)) {
        fail(ErrNotConnected);
        return;
    }
    m_libModel = model;
    m_libVersion = version;
    m_libFlag = flag;
}

void SimulatedIssuer::UnCallClock(int32_t h)
{
    Call call(*this);
    // Has to come before m_called is cleared, since exchange spends no time on an issuer that is
    // not called.
    exchange(h, 0, 1);
    if (!portOpen(h)) {
        fail(ErrNotConnected);
        return;
    }
    m_called = false;
}

bool SimulatedIssuer::DisConnectClock(int32_t h)
{
    Call call(*this);
    // Sent even when the issuer is not called, in which case the caller pays for the no-answer
    // wait.
    exchange(h, 0, 1, false, m_called && m_portBaud == m_deviceBaud);
    if (!portOpen(h))
        return fail(ErrNotConnected);
    // The library lets the port go whatever the issuer answers: the caller never closes it.
    const bool answered = m_called && m_portBaud == m_deviceBaud;
    // Clears m_called and the port rate, so the answer had to be worked out first. It is a full
    // library call itself, so the hook runs here and once more at the end.
    CloseHandle(h);
    return answered || fail(ErrNoAnswer);
}

bool SimulatedIssuer::SetClientCode(int32_t h, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1, 1);
    if (!reachable(h))
        return false;
    // Refusing trailers and block 0 here keeps the record's block list from being empty later.
    if ((blockCode & ~0x7F) != 0 || HolderRecordBlocks(blockCode & 63).empty())
        return fail(ErrBadArgument);
    // The whole code is kept, key bit included, because the record commands take both block and
    // key from it.
    m_blockCode = blockCode;
    return true;
}

bool SimulatedIssuer::SetSecurityCode(int32_t h, const char *oldCode, const char *newCode)
{
    Call call(*this);
    exchange(h, 12, 1);
    if (!reachable(h))
        return false;
    MifareCard::Key oldKey, newKey;
    if (!parseKey(oldCode, oldKey) || !parseKey(newCode, newKey))
        return fail(ErrBadArgument);
    // The keys are compared as bytes, so the case of the hex digits does not matter.
    if (oldKey != m_securityCode)
        return fail(ErrWrongSecurityCode);
    // Changes the issuer only. Cards are not touched, so one whose trailer still holds the old key
    // then fails authentication.
    m_securityCode = newKey;
    return true;
}

bool SimulatedIssuer::ReadClockMode(int32_t h, int32_t *mode, int32_t *a, int32_t *b)
{
    Call call(*this);
    exchange(h, 0, 4);
    if (!reachable(h))
        return false;
    if (!mode || !a || !b)
        return fail(ErrBadArgument);
    // Refused only after the pointers have been checked, with the outputs left as they were.
    if (!m_clockModeReadable)
        return fail(ErrClockModeUnavailable);
    *mode = m_clockMode;
    *a = m_modeA;
    *b = m_modeB;
    return true;
}

// Has no result, so a caller learns of a failure through GetRecentErrCode. The three values are
// stored as given, without a range test.
void SimulatedIssuer::SetClockMode(int32_t h, int32_t mode, int32_t a, int32_t b)
{
    Call call(*this);
    exchange(h, 3, 1);
    if (!reachable(h))
        return;
    m_clockMode = mode;
    m_modeA = a;
    m_modeB = b;
}

bool SimulatedIssuer::ReadManagerCard(int32_t h, char *text)
{
    Call call(*this);
    exchange(h, 0, 2 + m_managerCard.size());
    if (!reachable(h))
        return false;
    if (!text)
        return fail(ErrBadArgument);
    // The caller's buffer needs room for the text and its zero byte; SetManagerCard and restore
    // both cap the text at kMaxManagerCard bytes.
    copyText(text, m_managerCard);
    return true;
}

bool SimulatedIssuer::SetManagerCard(int32_t h, const char *cardNo)
{
    Call call(*this);
    // The time is spent before the argument is checked, so this must cope with null, counted as
    // one byte, and it stops counting just past the longest allowed text.
    exchange(h, cardNo ? strnlen(cardNo, static_cast<size_t>(kMaxManagerCard) + 1) + 1 : 1, 1);
    if (!reachable(h))
        return false;
    if (!cardNo || std::strlen(cardNo) > static_cast<size_t>(kMaxManagerCard))
        return fail(ErrBadArgument);
    m_managerCard = cardNo;
    return true;
}

bool SimulatedIssuer::SetClockBaudRate(int32_t h, int32_t baud)
{
    Call call(*this);
    exchange(h, 1, 1);
    if (!reachable(h))
        return false;
    // A rate outside the list is refused, because after a change to it the issuer could no longer
    // be set back by the usual rates.
    if (std::find(std::begin(kBaudRates), std::end(kBaudRates), baud) == std::end(kBaudRates))
        return fail(ErrBadArgument);
    // From here on the issuer answers at the new rate only, until the port follows it.
    m_deviceBaud = baud;
    return true;
}

// Moves only the port's side; the last three parameters are ignored. The call state is kept, so
// after SetClockBaudRate to 19200 a matching SetPortPara restores contact without another
// CallClock.
void SimulatedIssuer::SetPortPara(int32_t h, int32_t baud, int32_t, int32_t, int32_t)
{
    Call call(*this);
    if (!portOpen(h)) {
        fail(ErrNotConnected);
        return;
    }
    if (baud <= 0) {
        fail(ErrBadArgument);
        return;
    }
    m_portBaud = baud;
}

void SimulatedIssuer::SetPortRWCardTimeOut(int32_t h, int32_t milliseconds)
{
    Call call(*this);
    if (!portOpen(h)) {
        fail(ErrNotConnected);
        return;
    }
    // Zero is allowed and means that a command fails at once when no card is on the reader.
    if (milliseconds < 0) {
        fail(ErrBadArgument);
        return;
    }
    m_cardTimeoutMs = milliseconds;
}

void SimulatedIssuer::SetClockState(int32_t h, int32_t state)
{
    Call call(*this);
    exchange(h, 1, 1);
    if (reachable(h))
        m_clockState = state;
}

int32_t SimulatedIssuer::GetRecentErrCode()
{
    return m_lastError;
}

void SimulatedIssuer::CloseHandle(int32_t h)
{
    Call call(*this);
    // An unknown or already closed handle is ignored without setting an error.
    if (!portOpen(h))
        return;
    m_handle = 0;
    m_portBaud = 0;
    m_called = false;
}

// --- blocks, trailers and the serial number ------------------------------------------------

bool SimulatedIssuer::ReadCardMessage(int32_t h, uint8_t *block, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1, 1 + MifareCard::kBlockSize);
    int n;
    MifareCard::KeyType type;
    if (!blockReachable(h, blockCode, n, type))
        return false;
    if (!block)
        return fail(ErrBadArgument);
    // Read into a local block first, so the caller's 16 bytes change only on success.
    MifareCard::Block data;
    if (!readCardBlock(n, type, data))
        return false;
    std::memcpy(block, data.data(), data.size());
    return true;
}

bool SimulatedIssuer::WriteCardMessage(int32_t h, const uint8_t *block, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1 + MifareCard::kBlockSize, 1);
    int n;
    MifareCard::KeyType type;
    if (!blockReachable(h, blockCode, n, type))
        return false;
    if (!block)
        return fail(ErrBadArgument);
    MifareCard::Block data;
    std::memcpy(data.data(), block, data.size());
    // A trailer is accepted here too, as raw bytes; the card's own trailer checks then decide.
    return writeCardBlock(n, type, data);
}

bool SimulatedIssuer::WriteICCardPassWord(int32_t h, const char *trailer, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1 + MifareCard::kBlockSize, 1);
    int n;
    MifareCard::KeyType type;
    if (!blockReachable(h, blockCode, n, type))
        return false;
    MifareCard::Block data;
    // Takes trailers only, as exactly 32 hex digits.
    if (!MifareCard::isTrailer(n) || !parseHex(trailer, data.data(), data.size()))
        return fail(ErrBadArgument);
    // The card is opened with the current security code, so new keys written here take effect on
    // the next access, which needs a code that matches them.
    return writeCardBlock(n, type, data);
}

bool SimulatedIssuer::ReadICCardSerialNo(int32_t h, int64_t *serial, int32_t mode)
{
    Call call(*this);
    exchange(h, 1, 5);
    if (!reachable(h))
        return false;
    // Mode 1 is the only one accepted.
    if (!serial || mode != 1)
        return fail(ErrBadArgument);
    // No key is involved: the serial is available even from a card that the security code does not
    // open.
    if (!waitForCard())
        return false;
    *serial = static_cast<int64_t>(cardOnReaderRef().serial());
    return true;
}

// --- holder records ------------------------------------------------------------------------

bool SimulatedIssuer::loadRecord(MifareCard &card, HolderRecord &rec, std::vector<int> &blocks)
{
    // The list is handed back so that writeRecord writes the very blocks that were read, in the
    // same order.
    blocks = HolderRecordBlocks(m_blockCode & 63);
    if (blocks.empty())
        return fail(ErrBadArgument);
    std::vector<MifareCard::Block> data(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!cardStatus(card.read(blocks[i], keyTypeOf(m_blockCode), m_securityCode, data[i])))
            return false;
    // rec is assigned only after all blocks have been read, so a failed read leaves it as it was.
    rec = DecodeHolderRecord(data);
    return true;
}

bool SimulatedIssuer::readRecord(HolderRecord &rec)
{
    std::vector<int> blocks;
    return waitForCard() && loadRecord(cardOnReaderRef(), rec, blocks);
}

bool SimulatedIssuer::writeRecord(const HolderRecord &wanted, bool keepExtras)
{
    if (!waitForCard())
        return false;
    MifareCard &card = cardOnReaderRef();
    HolderRecord rec;
    std::vector<int> blocks;
    // Loaded even when nothing is to be kept: this supplies the block list, and it makes a card
    // that cannot be read fail before the write.
    if (!loadRecord(card, rec, blocks))
        return false;
    HolderRecord next = wanted;
    if (keepExtras) {
        // A card without a record decodes to an empty one, so the kept values are then an empty
        // password and zeros.
        next.overPwd = rec.overPwd;
        std::copy(rec.r, rec.r + 5, next.r);
    }
    auto encoded = EncodeHolderRecord(next, blocks.size());
    const auto type = keyTypeOf(m_blockCode);
    // Refuse the whole record before touching any block, so a card never holds half of one.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!cardStatus(card.checkWrite(blocks[i], type, m_securityCode, encoded[i])))
            return false;
    // The results can be ignored: checkWrite has passed with the same arguments, and a record
    // holds no trailer, so writing one block cannot change the rules for the next.
    for (size_t i = 0; i < blocks.size(); ++i)
        card.write(blocks[i], type, m_securityCode, encoded[i]);
    return true;
}

bool SimulatedIssuer::ReadICCard(int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style)
{
    Call call(*this);
    exchange(h, 0, 1 + recordBytes());
    if (!reachable(h))
        return false;
    // All pointers are checked before the wait for a card, so a bad call does not cost the card
    // time-out.
    if (!cardNo || !name || !money || !times || !style)
        return fail(ErrBadArgument);
    HolderRecord rec;
    if (!readRecord(rec))
        return false;
    copyText(cardNo, rec.cardNo);
    copyText(name, rec.name);
    *money = rec.money;
    *times = rec.times;
    *style = rec.style;
    return true;
}

// groupPos must be filled in before the call and is not changed. With group 7 stored at position
// 3, asking for 3 gives 7 and asking for 4 gives 0.
bool SimulatedIssuer::ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times,
                                   int32_t *r1, int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos,
                                   int32_t *groupId, int32_t *style)
{
    Call call(*this);
    exchange(h, 1, 1 + recordBytes());
    if (!reachable(h))
        return false;
    if (!cardNo || !name || !overPwd || !money || !times || !r1 || !r2 || !r3 || !r4 || !r5 || !groupPos || !groupId ||
        !style)
        return fail(ErrBadArgument);
    HolderRecord rec;
    if (!readRecord(rec))
        return false;
    copyText(cardNo, rec.cardNo);
    copyText(name, rec.name);
    copyText(overPwd, rec.overPwd);
    *money = rec.money;
    *times = rec.times;
    int32_t *r[5] = {r1, r2, r3, r4, r5};
    for (int i = 0; i < 5; ++i)
        *r[i] = rec.r[i];
    // The position goes in and names the group byte asked for; the card keeps one entry.
    *groupId = (*groupPos >= 0 && *groupPos == rec.groupPos) ? rec.groupId : 0;
    *style = rec.style;
    return true;
}

namespace {

// Position 16 sends the group through the many-to-many block, so the record keeps no entry.
bool groupEntry(int32_t groupPos, int32_t groupId, HolderRecord &rec)
{
    if (groupPos < -1 || groupPos > 16)
        return false;
    // Position 16 is valid but stored as -1, as if no group had been given.
    rec.groupPos = groupPos <= 15 ? groupPos : -1;
    // Zeroing the id goes with the missing entry: whatever id came with position -1 or 16 is
    // dropped rather than rejected.
    rec.groupId = rec.groupPos >= 0 ? groupId : 0;
    return true;
}

} // namespace

bool SimulatedIssuer::WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times,
                                     int32_t groupPos, int32_t groupId, int32_t style, int32_t)
{
    Call call(*this);
    exchange(h, 1 + recordBytes(), 1);
    if (!reachable(h))
        return false;
    if (!cardNo || !name)
        return fail(ErrBadArgument);
    HolderRecord rec;
    rec.cardNo = cardNo;
    rec.name = name;
    rec.money = money;
    rec.times = times;
    rec.style = style;
    // groupEntry must run first, because it fills the fields that HolderRecordFits then tests.
    // Texts that are too long pass and are cut on encoding.
    if (!groupEntry(groupPos, groupId, rec) || !HolderRecordFits(rec))
        return fail(ErrBadArgument);
    // The older command knows nothing of R1-R5 and the overdraft password: the card keeps them.
    return writeRecord(rec, true);
}

bool SimulatedIssuer::WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                                    int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5,
                                    int32_t groupPos, int32_t groupId, int32_t style, int32_t)
{
    Call call(*this);
    exchange(h, 1 + recordBytes(), 1);
    if (!reachable(h))
        return false;
    if (!cardNo || !name || !overPwd)
        return fail(ErrBadArgument);
    HolderRecord rec;
    rec.cardNo = cardNo;
    rec.name = name;
    rec.overPwd = overPwd;
    rec.money = money;
    rec.times = times;
    rec.style = style;
    const int32_t r[5] = {r1, r2, r3, r4, r5};
    std::copy(r, r + 5, rec.r);
    // Unlike in the older command, the password and R1 to R5 come from the caller, so they are
    // really put to the test here.
    if (!groupEntry(groupPos, groupId, rec) || !HolderRecordFits(rec))
        return fail(ErrBadArgument);
    // Nothing is kept from the card: the new record replaces all the fields of the old one.
    return writeRecord(rec, false);
}

bool SimulatedIssuer::WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1 + MifareCard::kBlockSize, 1);
    int n;
    MifareCard::KeyType type;
    if (!blockReachable(h, blockCode, n, type))
        return false;
    // Trailers are excluded so that text cannot land on keys and access bits. The copy below
    // relies on kGroupTextMax being no larger than a block.
    if (!groupText || std::strlen(groupText) > kGroupTextMax || MifareCard::isTrailer(n))
        return fail(ErrBadArgument);
    // Starts as zeros, so a short text is padded and leaves nothing of an older, longer one
    // behind.
    MifareCard::Block data{};
    std::memcpy(data.data(), groupText, std::strlen(groupText));
    return writeCardBlock(n, type, data);
}

bool SimulatedIssuer::ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode)
{
    Call call(*this);
    exchange(h, 1, 1 + MifareCard::kBlockSize);
    int n;
    MifareCard::KeyType type;
    if (!blockReachable(h, blockCode, n, type))
        return false;
    if (!text || size <= 0 || MifareCard::isTrailer(n))
        return fail(ErrBadArgument);
    MifareCard::Block data;
    if (!readCardBlock(n, type, data))
        return false;
    size_t len = 0;
    // The length test is needed because a text that fills the block has no zero byte.
    while (len < data.size() && data[len] != 0)
        ++len;
    // One byte is reserved for the ending zero: a 10-byte text with size 5 comes back as 4 bytes.
    // size is known to be positive here.
    len = std::min(len, static_cast<size_t>(size - 1));
    std::memcpy(text, data.data(), len);
    text[len] = '\0';
    return true;
}

// --- driving the simulator -----------------------------------------------------------------

size_t SimulatedIssuer::addBlankCard()
{
    // Carries the factory keys, so the issuer opens it only while its security code equals them.
    return addCard(MifareCard::kFactoryKey, MifareCard::kFactoryKey);
}

size_t SimulatedIssuer::addCard(const MifareCard::Key &keyA, const MifareCard::Key &keyB)
{
    auto inUse = [this](uint32_t serial) {
        return std::any_of(m_cards.begin(), m_cards.end(),
                           [serial](const MifareCard &c) { return c.serial() == serial; });
    };
    // Restored cards bring their own serials, which the counter may run into, so taken numbers are
    // skipped.
    while (inUse(m_nextSerial))
        m_nextSerial += 0x01030507;
    m_cards.emplace_back(m_nextSerial, keyA, keyB);
    m_nextSerial += 0x01030507; // distinct, and not all in one range, like real serials
    changed();
    // The index of the new card, which is not put on the reader. It holds until a card with a
    // lower index is removed or the set is replaced.
    return m_cards.size() - 1;
}

void SimulatedIssuer::putCardOnReader(size_t index)
{
    (void)m_cards.at(index);
    // Reached only with a valid index, since at throws std::out_of_range first. A card already on
    // the reader is simply replaced.
    m_onReader = index;
    changed();
}

void SimulatedIssuer::takeCardOff()
{
    m_onReader.reset();
    changed();
}

void SimulatedIssuer::removeCard(size_t index)
{
    (void)m_cards.at(index);
    m_cards.erase(m_cards.begin() + static_cast<std::ptrdiff_t>(index));
    // The reader refers to a card by index, so it must follow the shift: with card 3 on the
    // reader, removing card 1 makes it 2, and removing card 3 empties the reader.
    if (m_onReader && *m_onReader == index)
        m_onReader.reset();
    else if (m_onReader && *m_onReader > index)
        --*m_onReader;
    changed();
}

void SimulatedIssuer::restoreCards(std::vector<MifareCard> cards, std::optional<size_t> onReader)
{
    m_cards = std::move(cards);
    // An index outside the new set leaves the reader empty instead of pointing at no card. It is
    // tested against m_cards, so the assignment above must come first.
    m_onReader = onReader && *onReader < m_cards.size() ? onReader : std::nullopt;
    changed();
}

// Sets what the issuer itself reports, unlike SetClockModel. Model 0 makes GetClockModel fail.
void SimulatedIssuer::setModel(int32_t model, double version, int32_t flag)
{
    m_model = model;
    m_version = version;
    m_modelFlag = flag;
    changed();
}

void SimulatedIssuer::setClockModeReadable(bool readable)
{
    m_clockModeReadable = readable;
    changed();
}

// Copies only the issuer's own settings. The port, the call state and the card time-out are left
// out, and the cards are restored separately through restoreCards.
SimulatedIssuer::Stored SimulatedIssuer::stored() const
{
    Stored st;
    st.deviceBaud = m_deviceBaud;
    st.model = m_model;
    st.version = m_version;
    st.modelFlag = m_modelFlag;
    st.securityCode = m_securityCode;
    st.clockMode = m_clockMode;
    st.modeA = m_modeA;
    st.modeB = m_modeB;
    st.managerCard = m_managerCard;
    st.blockCode = m_blockCode;
    return st;
}

bool SimulatedIssuer::restore(const Stored &st)
{
    // Repeats the limits of the commands, so a restored state is one they can work with. A zero
    // byte inside the manager card is refused because a reader of the copied text would stop
    // there.
    const bool ok = std::find(std::begin(kBaudRates), std::end(kBaudRates), st.deviceBaud) != std::end(kBaudRates) &&
                    st.model >= 0 && std::isfinite(st.version) && (st.blockCode & ~0x7F) == 0 &&
                    !HolderRecordBlocks(st.blockCode & 63).empty() &&
                    st.managerCard.size() <= static_cast<size_t>(kMaxManagerCard) &&
                    st.managerCard.find('\0') == std::string::npos;
    if (!ok)
        return false;
    // Nothing is assigned before all tests have passed. An open port keeps its own rate, so a
    // different restored rate cuts off contact until SetPortPara matches it.
    m_deviceBaud = st.deviceBaud;
    m_model = st.model;
    m_version = st.version;
    m_modelFlag = st.modelFlag;
    m_securityCode = st.securityCode;
    m_clockMode = st.clockMode;
    m_modeA = st.modeA;
    m_modeB = st.modeB;
    m_managerCard = st.managerCard;
    m_blockCode = st.blockCode;
    changed();
    return true;
}

void SimulatedIssuer::setClock(std::shared_ptr<SimClock> clock)
{
    // A null clock is ignored and the present one stays, so m_clock is not left empty.
    if (clock)
        m_clock = std::move(clock);
}

// Returns a copy, so a caller may keep it while the simulator moves on.
SimulatedIssuer::State SimulatedIssuer::state() const
{
    State s;
    s.port = kPort;
    s.deviceBaud = m_deviceBaud;
    s.portBaud = m_portBaud;
    s.machineNo = m_machineNo;
    s.model = m_model;
    s.version = m_version;
    s.modelFlag = m_modelFlag;
    s.securityCode = keyText(m_securityCode);
    s.clockMode = m_clockMode;
    s.modeA = m_modeA;
    s.modeB = m_modeB;
    s.managerCard = m_managerCard;
    s.blockCode = m_blockCode;
    s.cardTimeoutMs = m_cardTimeoutMs;
    s.clockState = m_clockState;
    s.libraryModel = m_libModel;
    s.libraryVersion = m_libVersion;
    s.libraryFlag = m_libFlag;
    s.handle = m_handle;
    s.portOpen = m_handle != 0;
    // Tells only that the issuer was called on an open port. It does not compare the baud rates,
    // so it can be true while commands get no answer.
    s.connected = m_handle != 0 && m_called;
    s.lastError = m_lastError;
    return s;
}
