/*
 * Opens, probes and closes the link to the issuer and repeats block transfers that fail. Its state
 * is the TDeviceSession the caller passes in: ConnectDevice stores the handle and the settled
 * model there, the two transfer routines use that handle, and closing or disconnecting resets the
 * whole record. The model list and the field splitter stand apart from the session.
 */
#include "device/DeviceSession.h"

#include <algorithm>

// Codes of the newer issuer models (the simulator reports the first by default).
const int32_t kExtendedModels[8] = {310, 311, 312, 315, 320, 330, 350, 360};

bool IsValidHandle(int32_t handle) { return handle != 0 && handle != -1; }

// The reset takes Port, BaudRate and ClockId too, so they must be filled in again before the next
// ConnectDevice.
void CloseDevicePort(TDeviceSession &session, DeviceLibrary &lib)
{
    if (IsValidHandle(session.Handle))
        lib.CloseHandle(session.Handle);
    session.clear();
}

bool DisconnectDevice(TDeviceSession &session, DeviceLibrary &lib)
{
    bool r = false;
    if (IsValidHandle(session.Handle))
        r = lib.DisConnectClock(session.Handle);
    session.clear();
    return r;
}

bool ConnectDevice(TDeviceSession &session, DeviceLibrary &lib, int32_t model,
                   const std::function<void(ConnectFailure)> &report)
{
    session.Handle = lib.OpenCommPort(session.Port, session.BaudRate);
    // -1 is the library's failure; 0 would pass every later step yet leave the session
    // "not connected", so it counts as a port that could not be opened too.
    if (!IsValidHandle(session.Handle)) {
        report(ConnectFailure::PortInvalid);
        // Unlike the later failures, this one resets only the handle; the port settings stay for
        // another try.
        session.Handle = 0;
        return false;
    }
    session.Model = model;
    if (model != 0) {
        session.Version = 1.3;
        session.ModelFlag = 1;
    }
    // Model 0 goes to the library before the machine is called, even when the caller named a
    // model; that model is set only after the machine has answered.
    lib.SetClockModel(session.Handle, 0, 1.0, 0);
    if (!lib.CallClock(session.Handle, session.ClockId)) {
        report(ConnectFailure::NoAnswer);
        CloseDevicePort(session, lib);
        return false;
    }
    if (model == 0) {
        if (!lib.GetClockModel(session.Handle, &session.Model, &session.Version, &session.ModelFlag)) {
            report(ConnectFailure::ModelUnknown);
            CloseDevicePort(session, lib);
            return false;
        }
        return true;
    }
    session.Model = model;
    session.Version = 1.3;
    session.ModelFlag = 1;
    lib.SetClockModel(session.Handle, session.Model, 1.3, 1);
    return true;
}

bool IsExtendedModel(int32_t code)
{
    return std::find(std::begin(kExtendedModels), std::end(kExtendedModels), code) != std::end(kExtendedModels);
}

// For "a; b ;c", n 2 and ';', the walk stops at start 2, the next separator is at 5, and the piece
// " b " trims to "b". A missing field and an empty one both give an empty string.
std::string GetDelimitedField(const std::string &text, int n, char sep)
{
    if (n < 1)
        return {};
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        size_t p = text.find(sep, start);
        if (p == std::string::npos)
            return {};
        start = p + 1;
    }
    size_t end = text.find(sep, start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Unsigned, since a byte from 0x80 up would be negative in a signed char and be trimmed as a
    // blank.
    auto blank = [](unsigned char c) { return c <= ' '; };
    size_t b = 0, e = piece.size();
    while (b < e && blank(piece[b]))
        ++b;
    while (e > b && blank(piece[e - 1]))
        --e;
    return piece.substr(b, e - b);
}

namespace {
template <class Call>
bool withRetry(const TDeviceSession &session, DeviceLibrary &lib, Call call)
{
    int attempts = session.ModeReadFailed ? 1 : 3;
    while (attempts-- > 0) {
        if (call())
            return true;
        if (lib.GetRecentErrCode() == kErrNoCard)
            return false;
    }
    return false;
}
} // namespace

bool ReadCardMessageRetry(TDeviceSession &session, DeviceLibrary &lib, uint8_t *buffer, int32_t blockCode)
{
    return withRetry(session, lib, [&] { return lib.ReadCardMessage(session.Handle, buffer, blockCode); });
}

bool WriteCardMessageRetry(TDeviceSession &session, DeviceLibrary &lib, const uint8_t *data, int32_t blockCode)
{
    return withRetry(session, lib, [&] { return lib.WriteCardMessage(session.Handle, data, blockCode); });
}
