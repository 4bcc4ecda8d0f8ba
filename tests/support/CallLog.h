// A device library in front of another that passes every call on and notes the operation's
// name: what the window asked for, in order, whichever library stands behind.
#pragma once

#include <string>
#include <vector>

#include "device/DeviceLibrary.h"

class CallLog : public DeviceLibrary {
  public:
    explicit CallLog(DeviceLibrary &inner) : m_inner(inner) {}
    std::vector<std::string> calls;
#define TL_DEVICE_OP(name, kind, ret, cret, params, args, slots, unpack, reach, writes, blockArg)                      \
    ret name params override                                                                                           \
    {                                                                                                                  \
        calls.push_back(#name);                                                                                        \
        return m_inner.name args;                                                                                      \
    }
#include "device/DeviceOps.inc"
    void CloseHandle(int32_t h) override
    {
        calls.push_back("CloseHandle");
        m_inner.CloseHandle(h);
    }

  private:
    DeviceLibrary &m_inner;
};
