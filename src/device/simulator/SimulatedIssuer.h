// The simulated card issuer: a complete stand-in for the maker's library, so that the program
// issues, reads and clears cards on a machine with no hardware.
//
// One issuer sits on COM1. It answers only its own machine number, and only while the port runs
// at the issuer's baud rate; SetClockBaudRate moves the issuer to a new rate and SetPortPara
// moves the open port after it. Opening any other port, or COM1 while it is open, fails with -1.
// It keeps a security code (the device password) that authenticates every card operation, a
// clock-mode word, a manager card number and the information Block code. A set of virtual
// Mifare 1 S50 cards can be put on its reader one at a time; at start one card lies there, its
// keys equal to the default device password.
//
// Every call that would cross the serial link can take as long as it would on a real one (see
// setSerialTiming); a hook tells whoever shows the issuer that something may have changed.
//
// Used from the user-interface thread only, like the real library.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/DeviceLibrary.h"
#include "device/simulator/HolderRecord.h"
#include "device/simulator/MifareCard.h"
#include "device/simulator/SimClock.h"

class SimulatedIssuer : public DeviceLibrary {
  public:
    // Codes of GetRecentErrCode. 8 is fixed by the callers; the others are this issuer's own.
    enum ErrorCode : int32_t {
        ErrNone = 0,
        ErrNotConnected = 1,      // handle not open, or the machine was not called
        ErrPortUnavailable = 2,   // no issuer on that port, or the port is already open
        ErrNoAnswer = 3,          // wrong machine number, or the port runs at another baud rate
        ErrBadArgument = 4,       // a value the issuer or the card format cannot take
        ErrAuthFailed = 5,        // the security code does not open the sector
        ErrBlockRefused = 6,      // the card's access conditions or the manufacturer block forbid it
        ErrModelUnknown = 7,      // the issuer cannot tell its model
        ErrNoCard = 8,            // no card on the reader within the card time-out
        ErrWrongSecurityCode = 9, // SetSecurityCode given an old code that is not the current one
        ErrClockModeUnavailable = 10,
    };

    static constexpr int32_t kPort = 1;
    static constexpr int32_t kDefaultBaud = 9600;
    static constexpr int32_t kDefaultMachineNo = 0x01;
    static constexpr const char *kDefaultSecurityCode = "3A5C7E91B2D4";
    static constexpr int32_t kDefaultModel = 310; // the first of the newer models
    static constexpr double kDefaultVersion = 2.10;
    static constexpr int32_t kDefaultModelFlag = 0;
    static constexpr int32_t kDefaultClockMode = 0x27; // three lowest bits set
    static constexpr int32_t kDefaultModeA = 30;
    static constexpr int32_t kDefaultModeB = 5;
    static constexpr const char *kDefaultManagerCard = "20080001";
    static constexpr int32_t kDefaultBlockCode = 2;
    static constexpr int32_t kDefaultCardTimeoutMs = 300;
    static constexpr int32_t kMaxManagerCard = 99; // characters; the reply buffer holds 100 bytes
    static constexpr size_t kGroupTextMax = 16;    // one block

    explicit SimulatedIssuer(std::shared_ptr<SimClock> clock = nullptr);

    // --- the library's 27 operations -------------------------------------------------------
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
    bool ReadICCardEx(int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times, int32_t *r1,
                      int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos, int32_t *groupId,
                      int32_t *style) override;
    bool WriteAllICCard(int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times, int32_t groupPos,
                        int32_t groupId, int32_t style, int32_t reserved) override;
    bool WriteICCardEx(int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money,
                       int32_t times, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t groupPos,
                       int32_t groupId, int32_t style, int32_t reserved) override;
    bool WriteCardManyGroupChecks(int32_t h, const char *groupText, int32_t blockCode) override;
    bool ReadCardManyGroupChecks(int32_t h, char *text, int32_t size, int32_t blockCode) override;
    int32_t GetRecentErrCode() override;
    // The simulator's handles are its own numbers: closing one releases the port.
    void CloseHandle(int32_t h) override;

    // --- driving the simulator from code, tests and its window ------------------------------
    size_t cardCount() const { return m_cards.size(); }
    size_t addBlankCard(); // factory keys FFFFFFFFFFFF
    size_t addCard(const MifareCard::Key &keyA, const MifareCard::Key &keyB);
    MifareCard &card(size_t index) { return m_cards.at(index); }
    const MifareCard &card(size_t index) const { return m_cards.at(index); }
    const MifareCard::Blocks &rawCard(size_t index) const { return m_cards.at(index).rawBlocks(); }
    void putCardOnReader(size_t index);
    void takeCardOff();
    std::optional<size_t> cardOnReader() const { return m_onReader; }

    // Model 0 stands for an issuer whose model the library cannot tell (GetClockModel fails).
    void setModel(int32_t model, double version, int32_t flag);
    void setClockModeReadable(bool readable);
    void setClock(std::shared_ptr<SimClock> clock);

    // Removes a card; the card on the reader goes with it, a later one keeps its place on it.
    void removeCard(size_t index);
    // Replaces every card, as a saved set comes back. New cards get serials none of these has.
    void restoreCards(std::vector<MifareCard> cards, std::optional<size_t> onReader);

    // What the issuer keeps through a power cycle in its own memory.
    struct Stored {
        int32_t deviceBaud = kDefaultBaud;
        int32_t model = kDefaultModel;
        double version = kDefaultVersion;
        int32_t modelFlag = kDefaultModelFlag;
        MifareCard::Key securityCode{};
        int32_t clockMode = kDefaultClockMode, modeA = kDefaultModeA, modeB = kDefaultModeB;
        std::string managerCard = kDefaultManagerCard;
        int32_t blockCode = kDefaultBlockCode;
    };
    Stored stored() const;
    // False, changing nothing, when a value is one the issuer could not have taken.
    bool restore(const Stored &stored);

    // Serial timing: with it on, each call that crosses the link sleeps on the clock for as long
    // as its request and reply frames take at the port's baud rate (10 bits a byte) plus the
    // issuer's turnaround, so a caller polling for a card does not spin. A call the issuer does not
    // answer costs its request and the library's wait for a reply. Calls the library settles
    // itself (opening and closing the port, telling it the model, the error code) cost nothing.
    // Off unless asked for, so that code driving the simulator directly pays no time.
    void setSerialTiming(bool on) { m_serialTiming = on; }
    bool serialTiming() const { return m_serialTiming; }
    static constexpr size_t kFrameBytes = 6;        // start, address, command, length, check, end
    static constexpr uint32_t kTurnaroundMs = 3;    // the issuer's time between request and reply
    static constexpr uint32_t kNoAnswerWaitMs = 50; // the library's wait for a reply that never comes
    // Milliseconds of one exchange with the given payloads, rounded up to whole milliseconds.
    static uint32_t exchangeMs(size_t requestPayload, size_t replyPayload, int32_t baud);

    // Runs after every library call and every change made through the driving functions above.
    // It may run in the middle of a caller's work, so it should note the change, not act on it.
    void setOnChange(std::function<void()> hook) { m_onChange = std::move(hook); }

    struct State {
        int32_t port;       // the only port with an issuer
        int32_t deviceBaud; // the rate the issuer answers at
        int32_t portBaud;   // the rate the open port runs at (0 when closed)
        int32_t machineNo;
        int32_t model;
        double version;
        int32_t modelFlag;
        std::string securityCode; // 12 upper-case hex digits
        int32_t clockMode, modeA, modeB;
        std::string managerCard;
        int32_t blockCode; // the information Block code
        int32_t cardTimeoutMs;
        int32_t clockState;   // last SetClockState value, 0 before any
        int32_t libraryModel; // what SetClockModel last told the library
        double libraryVersion;
        int32_t libraryFlag;
        int32_t handle; // the open handle, 0 when the port is closed
        bool portOpen;
        bool connected; // port open and the machine answered CallClock
        int32_t lastError;
    };
    State state() const;

    static bool parseKey(const char *text, MifareCard::Key &key);
    static std::string keyText(const MifareCard::Key &key);

  private:
    class Call;
    // Sleeps for the exchange when timing is on. `answers` is false when the issuer would keep
    // silent (wrong baud rate or machine number).
    void exchange(int32_t h, size_t requestPayload, size_t replyPayload, bool needsCall = true,
                  std::optional<bool> answers = std::nullopt);
    size_t recordBytes() const;
    void changed();
    bool fail(int32_t code);
    bool portOpen(int32_t h) const { return h != 0 && h == m_handle; }
    bool reachable(int32_t h); // records the failure when not
    bool waitForCard();
    bool checkBlockCode(int32_t blockCode, int &block, MifareCard::KeyType &type);
    bool cardStatus(MifareCard::Status s);
    // The handle and the Block code both good: the block and the key it is reached with.
    bool blockReachable(int32_t h, int32_t blockCode, int &block, MifareCard::KeyType &type);
    // Waits for a card as the issuer does, then reads or writes one block of it with the device
    // password as the key.
    bool readCardBlock(int block, MifareCard::KeyType type, MifareCard::Block &data);
    bool writeCardBlock(int block, MifareCard::KeyType type, const MifareCard::Block &data);
    MifareCard &cardOnReaderRef() { return m_cards[*m_onReader]; }
    bool readRecord(HolderRecord &rec);
    // keepExtras: R1-R5 and the overdraft password stay as the card has them.
    bool writeRecord(const HolderRecord &rec, bool keepExtras);
    bool loadRecord(MifareCard &card, HolderRecord &rec, std::vector<int> &blocks);

    std::shared_ptr<SimClock> m_clock;
    std::vector<MifareCard> m_cards;
    std::optional<size_t> m_onReader;
    uint32_t m_nextSerial = 0x5A3C7E01;

    int32_t m_handle = 0;
    int32_t m_nextHandle = 0x100;
    int32_t m_portBaud = 0;
    bool m_called = false;

    int32_t m_deviceBaud = kDefaultBaud;
    int32_t m_machineNo = kDefaultMachineNo;
    int32_t m_model = kDefaultModel;
    double m_version = kDefaultVersion;
    int32_t m_modelFlag = kDefaultModelFlag;
    MifareCard::Key m_securityCode{};
    int32_t m_clockMode = kDefaultClockMode;
    int32_t m_modeA = kDefaultModeA;
    int32_t m_modeB = kDefaultModeB;
    bool m_clockModeReadable = true;
    std::string m_managerCard = kDefaultManagerCard;
    int32_t m_blockCode = kDefaultBlockCode;
    int32_t m_cardTimeoutMs = kDefaultCardTimeoutMs;
    int32_t m_clockState = 0;
    int32_t m_libModel = 0;
    double m_libVersion = 0.0;
    int32_t m_libFlag = 0;
    int32_t m_lastError = ErrNone;

    bool m_serialTiming = false;
    std::function<void()> m_onChange;
};
