// What the recording library does with every call, shared with the tests that read it: it
// records what arrived (inputs, and outputs as the caller left them) as one line of Describe,
// answers with the outputs of DistinctArguments(op, kRecordedSeed), and returns
// RecordedResult(op). Plain C++17: it is also cross-built as a Windows DLL.
#pragma once

#include <cstdint>

#include "device/DeviceOpTable.h"

constexpr const char *kRecordingFileEnv = "TL310_RECORDING_FILE";
constexpr int kRecordedSeed = 7;

// Upper bytes set as leftovers; the low byte 0 or 1, so that booleans come out both ways.
inline int32_t RecordedResult(deviceops::Op op)
{
    return static_cast<int32_t>(op) << 8 | (static_cast<int32_t>(op) & 1);
}
