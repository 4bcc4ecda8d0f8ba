#pragma once

#include <gmock/gmock.h>

#include "device/DeviceLibrary.h"

class MockDeviceLibrary : public DeviceLibrary {
public:
    MOCK_METHOD(int32_t, OpenCommPort, (int32_t port, int32_t baud), (override));
    MOCK_METHOD(bool, CallClock, (int32_t h, int32_t machineNo), (override));
    MOCK_METHOD(bool, GetClockModel, (int32_t h, int32_t *model, double *version, int32_t *flag), (override));
    MOCK_METHOD(void, SetClockModel, (int32_t h, int32_t model, double version, int32_t flag), (override));
    MOCK_METHOD(void, UnCallClock, (int32_t h), (override));
    MOCK_METHOD(bool, DisConnectClock, (int32_t h), (override));
    MOCK_METHOD(bool, SetClientCode, (int32_t h, int32_t blockCode), (override));
    MOCK_METHOD(bool, SetSecurityCode, (int32_t h, const char *oldCode, const char *newCode), (override));
    MOCK_METHOD(bool, ReadClockMode, (int32_t h, int32_t *mode, int32_t *a, int32_t *b), (override));
    MOCK_METHOD(void, SetClockMode, (int32_t h, int32_t mode, int32_t a, int32_t b), (override));
    MOCK_METHOD(bool, ReadManagerCard, (int32_t h, char *text), (override));
    MOCK_METHOD(bool, SetManagerCard, (int32_t h, const char *cardNo), (override));
    MOCK_METHOD(bool, SetClockBaudRate, (int32_t h, int32_t baud), (override));
    MOCK_METHOD(void, SetPortPara, (int32_t h, int32_t baud, int32_t p1, int32_t p2, int32_t p3), (override));
    MOCK_METHOD(void, SetPortRWCardTimeOut, (int32_t h, int32_t milliseconds), (override));
    MOCK_METHOD(void, SetClockState, (int32_t h, int32_t state), (override));
    MOCK_METHOD(bool, ReadCardMessage, (int32_t h, uint8_t *block, int32_t blockCode), (override));
    MOCK_METHOD(bool, WriteCardMessage, (int32_t h, const uint8_t *block, int32_t blockCode), (override));
    MOCK_METHOD(bool, WriteICCardPassWord, (int32_t h, const char *trailer, int32_t blockCode), (override));
    MOCK_METHOD(bool, ReadICCardSerialNo, (int32_t h, int64_t *serial, int32_t mode), (override));
    MOCK_METHOD(bool, ReadICCard,
                (int32_t h, char *cardNo, char *name, int32_t *money, int32_t *times, int32_t *style), (override));
    MOCK_METHOD(bool, ReadICCardEx,
                (int32_t h, char *cardNo, char *name, char *overPwd, int32_t *money, int32_t *times, int32_t *r1,
                 int32_t *r2, int32_t *r3, int32_t *r4, int32_t *r5, int32_t *groupPos, int32_t *groupId,
                 int32_t *style),
                (override));
    MOCK_METHOD(bool, WriteAllICCard,
                (int32_t h, const char *cardNo, const char *name, int32_t money, int32_t times, int32_t groupPos,
                 int32_t groupId, int32_t style, int32_t reserved),
                (override));
    MOCK_METHOD(bool, WriteICCardEx,
                (int32_t h, const char *cardNo, const char *name, const char *overPwd, int32_t money, int32_t times,
                 int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t groupPos, int32_t groupId,
                 int32_t style, int32_t reserved),
                (override));
    MOCK_METHOD(bool, WriteCardManyGroupChecks, (int32_t h, const char *groupText, int32_t blockCode), (override));
    MOCK_METHOD(bool, ReadCardManyGroupChecks, (int32_t h, char *text, int32_t size, int32_t blockCode),
                (override));
    MOCK_METHOD(int32_t, GetRecentErrCode, (), (override));
    MOCK_METHOD(void, CloseHandle, (int32_t h), (override));
};
