/*
 * Expands the operation table into one mocked method per entry, so the mock follows the table;
 * CloseHandle is added separately.
 */
#pragma once

#include <gmock/gmock.h>

#include "device/DeviceLibrary.h"

class MockDeviceLibrary : public DeviceLibrary {
  public:
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    MOCK_METHOD(ret, name, params, (override));
#include "device/DeviceOps.inc"
    MOCK_METHOD(void, CloseHandle, (int32_t h), (override));
};
