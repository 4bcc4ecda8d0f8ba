// tl310-dllhost: runs the maker's Windows library for the program, which talks to it over this
// process's standard input and output (frames of device/bridge/WireFormat.h). One hello each
// way first; then one call, one answer, until the program closes the pipe. A structured
// exception in the library is answered with an error frame, and the host ends.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "CrashGuard.h"
#include "DllModule.h"
#include "device/Tessaline.h"
#include "device/bridge/HostDispatch.h"
#include "device/bridge/WireFormat.h"

namespace {

HANDLE g_in = INVALID_HANDLE_VALUE;
HANDLE g_out = INVALID_HANDLE_VALUE;
// The operation being run, for the crash report.
volatile int g_currentOp = 0;

// What has arrived on the pipe and is not taken yet. The program writes a frame in one go, so
// one read usually brings all of it: header and body need not cost a read each.
char g_inBuffer[64 * 1024];
size_t g_inStart = 0, g_inEnd = 0;

bool readExact(void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        if (g_inStart == g_inEnd) {
            DWORD got = 0;
            if (!ReadFile(g_in, g_inBuffer, sizeof g_inBuffer, &got, nullptr) || got == 0)
                return false;
            g_inStart = 0;
            g_inEnd = got;
        }
        const size_t n = std::min(size, g_inEnd - g_inStart);
        std::memcpy(p, g_inBuffer + g_inStart, n);
        g_inStart += n;
        p += n;
        size -= n;
    }
    return true;
}

bool writeAll(const wire::Bytes &frame)
{
    const uint8_t *p = frame.data();
    size_t size = frame.size();
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(g_out, p, static_cast<DWORD>(size), &put, nullptr) || put == 0)
            return false;
        p += put;
        size -= put;
    }
    return true;
}

// One whole frame; false when the pipe ended or the header is not one of ours.
bool readFrame(wire::Bytes *frame)
{
    frame->assign(wire::kHeaderSize, 0);
    if (!readExact(frame->data(), wire::kHeaderSize))
        return false;
    const auto header = wire::ParseHeader(frame->data());
    if (!header)
        return false;
    frame->resize(wire::kHeaderSize + header->bodyLength);
    return readExact(frame->data() + wire::kHeaderSize, header->bodyLength);
}

void reportCrash(uint32_t code)
{
    const int op = g_currentOp;
    const char *name = op >= 1 && op <= deviceops::kOpCount ? deviceops::kOps[op - 1].name : "?";
    char text[160];
    std::snprintf(text, sizeof text, "%s raised exception 0x%08X", name, static_cast<unsigned>(code));
    writeAll(wire::EncodeError(wire::ErrCrashed, text));
}

void closePortHandle(int32_t h)
{
    // The library's handle is a Windows handle in this process; the program only holds its number.
    CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)));
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    g_in = GetStdHandle(STD_INPUT_HANDLE);
    g_out = GetStdHandle(STD_OUTPUT_HANDLE);
    InstallCrashGuard(reportCrash);

    wire::Bytes frame;
    if (!readFrame(&frame))
        return 2;
    const auto version = wire::DecodeHello(frame.data(), frame.size());
    if (!version || *version != wire::kVersion) {
        writeAll(wire::EncodeError(wire::ErrVersion, "this host speaks version " + std::to_string(wire::kVersion)));
        return 2;
    }
    if (argc != 2) {
        writeAll(wire::EncodeError(wire::ErrMissing, "usage: tl310-dllhost <full path of the library>"));
        return 2;
    }

    const char *names[deviceops::kLibraryOps];
    int argBytes[deviceops::kLibraryOps];
    for (int i = 0; i < deviceops::kLibraryOps; ++i) {
        names[i] = deviceops::kOps[i].name;
        argBytes[i] = deviceops::kOps[i].stackBytes;
    }
    FARPROC slots[deviceops::kLibraryOps] = {};
    const DllModule dll = LoadDllModule(argv[1], names, argBytes, deviceops::kLibraryOps, slots);
    if (!dll.module) {
        writeAll(wire::EncodeError(wire::ErrMissing, "the library cannot be loaded: " + dll.error));
        return 2;
    }
    // A missing function is named at once, in answer to the hello: the program reports it before
    // any call instead of failing half-way through a connect.
    if (!dll.missing.empty()) {
        writeAll(wire::EncodeError(wire::ErrMissing, "the library lacks " + dll.missing));
        return 2;
    }
    HostFunctions functions;
    static_assert(sizeof(DeviceFunctions) == sizeof(slots), "one pointer per library function");
    std::memcpy(&functions.library, slots, sizeof slots);
    functions.closeHandle = closePortHandle;
    if (!writeAll(wire::EncodeHello()))
        return 2;

    while (readFrame(&frame)) {
        std::string why;
        auto call = wire::DecodeCall(frame.data(), frame.size(), &why);
        if (!call) {
            writeAll(wire::EncodeError(wire::ErrBadFrame, why));
            return 2;
        }
        g_currentOp = static_cast<int>(call->op);
        const wire::Bytes answer = wire::Dispatch(*call, functions);
        g_currentOp = 0;
        if (!writeAll(answer))
            return 2;
    }
    return 0;
}
