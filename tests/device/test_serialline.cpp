// The serial test library's line: frames found in a noisy byte stream, calls carried to the
// issuer emulator and answered from its simulated issuer exactly as the issuer answers in the
// program's own process, and the emulator's pseudo-terminal plugged, pulled and plugged again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "device/serial/EmulatorLink.h"

namespace {

using deviceops::Op;
using serial::Bytes;

struct ReaderCase {
    const char *name;
    Bytes stream;              // what arrives, in one go
    std::vector<Bytes> bodies; // what the reader must hand out, in order
};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(SerialFrame, ReaderFindsEveryGoodFrameAndOnlyThose)
{
    const Bytes a{21, 1, 4, 3}, b{22, 0x01, 0x01}, c{serial::kStart};
    Bytes damaged = serial::Frame(a);
    damaged[4] ^= 0x40;
    Bytes badCheck = serial::Frame(b);
    const Bytes whole = serial::Frame(a);
    badCheck.back() ^= 1;
    const ReaderCase cases[] = {
        {"one frame", serial::Frame(a), {a}},
        {"two frames back to back", cat({serial::Frame(a), serial::Frame(b)}), {a, b}},
        {"noise before", cat({Bytes{0xFF, 0x00, 0x55}, serial::Frame(b)}), {b}},
        {"a body holding start bytes", cat({serial::Frame(c), serial::Frame(b)}), {c, b}},
        {"a damaged body", cat({damaged, serial::Frame(b)}), {b}},
        {"a wrong check byte", cat({badCheck, serial::Frame(a)}), {a}},
        {"an empty body", cat({Bytes{serial::kStart, 0, 0, 0}, serial::Frame(a)}), {a}},
        {"half a frame", Bytes(whole.begin(), whole.end() - 1), {}},
    };
    for (const ReaderCase &k : cases) {
        SCOPED_TRACE(k.name);
        for (bool byteByByte : {false, true}) {
            serial::FrameReader r;
            std::vector<Bytes> got;
            auto drain = [&] {
                while (std::optional<Bytes> body = r.next())
                    got.push_back(*body);
            };
            if (byteByByte) {
                for (uint8_t byte : k.stream) {
                    r.feed(&byte, 1);
                    drain();
                }
            } else {
                r.feed(k.stream.data(), k.stream.size());
                drain();
            }
            EXPECT_EQ(got, k.bodies) << (byteByByte ? "byte by byte" : "in one go");
        }
    }
}

TEST(SerialFrame, AStartByteInNoiseHoldsTheNextFrameOnlyUntilTheReaderIsCleared)
{
    const Bytes a{21, 1, 2, 3};
    // The damaged frame's body holds a start byte whose "length" is far longer than what follows.
    Bytes stream = serial::Frame(a);
    stream[3] ^= 0x40;
    const Bytes next = serial::Frame(a);
    stream.insert(stream.end(), next.begin(), next.end());
    serial::FrameReader r;
    r.feed(stream.data(), stream.size());
    EXPECT_FALSE(r.next().has_value());
    EXPECT_TRUE(r.holdsPart());
    r.clear();
    r.feed(next.data(), next.size());
    EXPECT_EQ(r.next(), std::optional<Bytes>(a));
    EXPECT_FALSE(r.holdsPart());
}

TEST(SerialFrame, ReaderAsksForExactlyWhatTheFrameStillNeeds)
{
    // The library reads exactly this many bytes, so a read never waits for bytes not coming.
    const Bytes frame = serial::Frame(Bytes{21, 1, 2, 3, 4, 5});
    for (size_t have = 0; have < frame.size(); ++have) {
        SCOPED_TRACE(have);
        serial::FrameReader r;
        r.feed(frame.data(), have);
        ASSERT_FALSE(r.next().has_value());
        EXPECT_EQ(r.wanted(), have < 3 ? 3 - have : frame.size() - have);
    }
}

TEST(SerialFrame, FrameRefusesABodyItsLengthCannotCarry)
{
    EXPECT_THROW(serial::Frame(Bytes{}), wire::BridgeError);
    EXPECT_THROW(serial::Frame(Bytes(serial::kMaxBody + 1, 1)), wire::BridgeError);
    EXPECT_EQ(serial::Frame(Bytes(serial::kMaxBody, 1)).size(), serial::kMaxBody + 4);
}

// The library's end of the line without a port: every call encoded as the library encodes it,
// answered by the emulator, and decoded back into the caller's arguments.
class LineLibrary : public DeviceLibrary {
  public:
    explicit LineLibrary(IssuerEmulator &emulator) : m_emulator(emulator) {}
#define TL_UNPAREN(...) __VA_ARGS__
#define TL_SKIP_GetRecentErrCode
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret name params override                                                                                           \
    {                                                                                                                  \
        const void *list[] = {TL_UNPAREN slots};                                                                       \
        return static_cast<ret>(send(Op::name, list));                                                                 \
    }
#include "device/DeviceOps.inc"
#undef TL_SKIP_GetRecentErrCode
    int32_t GetRecentErrCode() override
    {
        return m_lastError;
    }
    void CloseHandle(int32_t h) override
    {
        const void *list[] = {&h};
        send(Op::CloseHandle, list);
    }

  private:
    int32_t send(Op op, const void *const *slots)
    {
        const serial::Answer a = serial::DecodeAnswer(op, slots, m_emulator.answer(serial::RequestBody(op, slots)));
        m_lastError = a.lastError;
        return a.result;
    }
    IssuerEmulator &m_emulator;
    int32_t m_lastError = 0;
};

TEST(IssuerEmulator, AnswersEveryCallAsTheIssuerInTheProgramsProcess)
{
    auto clockA = std::make_shared<ManualSimClock>(), clockB = std::make_shared<ManualSimClock>();
    SimulatedIssuer direct(clockA), behind(clockB);
    IssuerEmulator emulator(behind);
    LineLibrary line(emulator);
    const char *code = SimulatedIssuer::kDefaultSecurityCode;
    const char *name = "\xD5\xC5\xC8\xFD";
    std::vector<std::string> inProcess, overLine;
    for (DeviceLibrary *lib : {static_cast<DeviceLibrary *>(&direct), static_cast<DeviceLibrary *>(&line)}) {
        SCOPED_TRACE(lib == &line ? "over the line" : "in process");
        std::vector<std::string> seen; // every output and error code, as text
        auto note = [&](auto value) { seen.push_back(std::to_string(value)); };
        // The emulator's issuer sits on whatever port the library opened.
        const int32_t h = lib->OpenCommPort(lib == &line ? 3 : SimulatedIssuer::kPort, 9600);
        ASSERT_GT(h, 0);
        note(lib->CallClock(h, 7)); // the wrong machine: no answer, error 3
        note(lib->GetRecentErrCode());
        note(lib->CallClock(h, 1));
        int32_t model = 0, flag = 0;
        double version = 0;
        note(lib->GetClockModel(h, &model, &version, &flag));
        note(model);
        note(version);
        lib->SetClientCode(h, 2);
        lib->SetSecurityCode(h, code, code);
        note(lib->WriteAllICCard(h, "1001", name, 500, 3, -1, 7, 0, 0));
        char cardNo[50] = {}, holder[50] = {};
        int32_t money = -1, times = -1, style = -1;
        note(lib->ReadICCard(h, cardNo, holder, &money, &times, &style));
        seen.push_back(cardNo);
        seen.push_back(holder);
        note(money);
        note(times);
        uint8_t block[16] = {1, 2, 3};
        note(lib->WriteCardMessage(h, block, 5 * 4 + 1));
        uint8_t back[16] = {};
        note(lib->ReadCardMessage(h, back, 5 * 4 + 1));
        seen.push_back(std::string(reinterpret_cast<char *>(back), 16));
        char text[8] = {};
        note(lib->ReadCardManyGroupChecks(h, text, sizeof text, 4));
        // No card on the reader: the card time-out passes and the error says so.
        (lib == &line ? behind : direct).takeCardOff();
        note(lib->ReadICCard(h, cardNo, holder, &money, &times, &style));
        note(lib->GetRecentErrCode());
        note(lib->DisConnectClock(h));
        (lib == &line ? overLine : inProcess) = seen;
    }
    EXPECT_EQ(overLine, inProcess);
    EXPECT_EQ(inProcess[1], "3");
    EXPECT_EQ(inProcess[inProcess.size() - 2], "8");
    EXPECT_EQ(behind.rawCard(0), direct.rawCard(0));
}

TEST(IssuerEmulator, ARequestItCannotTakeIsRefusedAndAWrongAnswerTouchesNoOutput)
{
    SimulatedIssuer issuer(std::make_shared<ManualSimClock>());
    IssuerEmulator emulator(issuer);
    int32_t h = 5, model = 11, flag = 12;
    double version = 13;
    // Outputs travel as the addresses of the caller's pointers, as the C function got them.
    int32_t *modelOut = &model, *flagOut = &flag;
    double *versionOut = &version;
    const void *slots[] = {&h, &modelOut, &versionOut, &flagOut};
    const Bytes request = serial::RequestBody(Op::GetClockModel, slots);

    Bytes cut(request.begin(), request.end() - 1);
    const Bytes refusal = emulator.answer(cut);
    ASSERT_EQ(serial::AnswerOp(refusal), std::optional<uint8_t>(serial::kRefused));
    try {
        serial::DecodeAnswer(Op::GetClockModel, slots, refusal);
        ADD_FAILURE() << "a refusal decoded";
    } catch (const wire::BridgeError &e) {
        EXPECT_EQ(e.kind(), wire::BridgeError::Kind::Remote);
    }

    // An answer to another call, or one without its error code, is refused before any output
    // is written.
    int32_t port = 1, baud = 9600;
    const void *openSlots[] = {&port, &baud};
    const Bytes otherAnswer = emulator.answer(serial::RequestBody(Op::OpenCommPort, openSlots));
    Bytes noCode = emulator.answer(request);
    noCode.resize(noCode.size() - 4);
    for (const Bytes &wrong : {otherAnswer, noCode, Bytes{}}) {
        EXPECT_THROW(serial::DecodeAnswer(Op::GetClockModel, slots, wrong), wire::BridgeError);
        EXPECT_EQ(model, 11);
        EXPECT_EQ(flag, 12);
    }
}

// A raw end of the pseudo-terminal, as Wine's serial layer leaves the slave.
int openRaw(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Everything that comes back within a few seconds, until a whole frame is there.
std::optional<Bytes> answerOn(int fd)
{
    serial::FrameReader reader;
    for (int k = 0; k < 50; ++k) {
        if (std::optional<Bytes> body = reader.next())
            return body;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        uint8_t chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        reader.feed(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
}

class EmulatorLinkTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tl310-serialline-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        link = folder + "/line";
    }
    void TearDown() override
    {
        if (thread.joinable()) {
            line->stop();
            thread.join();
        }
        line.reset();
        std::filesystem::remove_all(folder);
    }
    void start()
    {
        line = std::make_unique<EmulatorLink>(emulator, link);
        std::string why;
        ASSERT_TRUE(line->plug(&why)) << why;
        thread = std::thread([this] { line->run(); });
    }

    SimulatedIssuer issuer{std::make_shared<ManualSimClock>()};
    IssuerEmulator emulator{issuer};
    std::string folder, link;
    std::unique_ptr<EmulatorLink> line;
    std::thread thread;
};

TEST_F(EmulatorLinkTest, AnswersOnTheLinkedSlaveUntilTheCableIsPulledThenOnTheNewLine)
{
    start();
    ASSERT_EQ(std::filesystem::read_symlink(link), line->slavePath());
    int32_t port = 1, baud = 9600;
    const void *slots[] = {&port, &baud};
    // Bytes a terminal would change (CR, LF, XON/XOFF, ^C) must cross untouched.
    const Bytes request = serial::RequestBody(Op::OpenCommPort, slots);
    Bytes noisy = cat({Bytes{'\r', '\n', 0x11, 0x13, 0x03}, serial::Frame(request)});

    int fd = openRaw(link);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, noisy.data(), noisy.size()), static_cast<ssize_t>(noisy.size()));
    std::optional<Bytes> answer = answerOn(fd);
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(serial::DecodeAnswer(Op::OpenCommPort, slots, *answer).result, 0);

    // Pulled: the link goes and the old slave is dead.
    line->post("unplug");
    uint8_t byte;
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    EXPECT_LE(::read(fd, &byte, 1), 0);
    ::close(fd);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // Plugged in again: the link names the new slave, and a new open starts a new session.
    line->post("plug");
    for (int k = 0; k < 500 && !std::filesystem::exists(link); ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fd = openRaw(link);
    ASSERT_GE(fd, 0);
    const Bytes frame = serial::Frame(request);
    ASSERT_EQ(::write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    answer = answerOn(fd);
    ASSERT_TRUE(answer.has_value());
    EXPECT_GT(serial::DecodeAnswer(Op::OpenCommPort, slots, *answer).result, 0);
    ::close(fd);
}

TEST_F(EmulatorLinkTest, NeverReplacesAFileThatIsNotALink)
{
    {
        std::FILE *f = std::fopen(link.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("operator's file\n", f);
        std::fclose(f);
    }
    EmulatorLink l(emulator, link);
    std::string why;
    EXPECT_FALSE(l.plug(&why));
    EXPECT_NE(why.find(link), std::string::npos) << why;
    EXPECT_FALSE(l.plugged());
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
    EXPECT_EQ(std::filesystem::file_size(link), 16u);
}

} // namespace
