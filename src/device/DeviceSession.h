// The one link to the card issuer and the routines that open, check and close it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "device/DeviceLibrary.h"

struct TDeviceSession {
    int32_t Handle = 0;  // 0: no port; -1: open failed
    uint8_t ClockId = 0;
    int32_t Port = 0;
    int32_t BaudRate = 0;
    double Version = 0.0;
    int32_t Model = 0;
    int32_t ModelFlag = 0;
    int32_t ClockMode = 0;
    int32_t ModeB = 0;
    int32_t ModeA = 0;
    int32_t SavedClockMode = 0;
    int32_t BlockCode = 0;
    bool ModeReadFailed = false;

    void clear() { *this = TDeviceSession{}; }
};

bool IsValidHandle(int32_t handle);

// Closes the port when it is open, then clears the record.
void CloseDevicePort(TDeviceSession &session, DeviceLibrary &lib);

// DisConnectClock when connected; the record is cleared whatever the device answers.
bool DisconnectDevice(TDeviceSession &session, DeviceLibrary &lib);

// Why ConnectDevice failed; the caller words the message (it owns the texts).
enum class ConnectFailure { None, PortInvalid, NoAnswer, ModelUnknown };

// Opens the port, calls the machine and settles the model. Port, BaudRate and ClockId must be
// filled in; model 0 asks the device for its model. On a failure `report` is called at the
// moment the operator must be told (before the port is closed, so the record still holds the
// port and machine number); the caller owns the wording.
bool ConnectDevice(TDeviceSession &session, DeviceLibrary &lib, int32_t model,
                   const std::function<void(ConnectFailure)> &report);

// The eight model codes of the newer issuers, which take the extended card paths.
bool IsExtendedModel(int32_t code);
extern const int32_t kExtendedModels[8];

// Field n (from 1) of text split at sep, blanks and control characters trimmed from both ends.
std::string GetDelimitedField(const std::string &text, int n, char sep);

// Block transfers with up to three attempts (one when the clock mode could not be read),
// stopping at once on error code 8.
bool ReadCardMessageRetry(TDeviceSession &session, DeviceLibrary &lib, uint8_t *buffer, int32_t blockCode);
bool WriteCardMessageRetry(TDeviceSession &session, DeviceLibrary &lib, const uint8_t *data, int32_t blockCode);

// Error code the libraries use for "no card on the reader"; it ends any multi-step operation.
constexpr int32_t kErrNoCard = 8;
