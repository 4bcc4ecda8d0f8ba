// Readable test failures: a holder record prints as its fields rather than its bytes.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "device/simulator/HolderRecord.h"

inline void PrintTo(const HolderRecord &r, std::ostream *os)
{
    *os << "{card " << r.cardNo << ", name " << ::testing::PrintToString(r.name) << ", pwd " << r.overPwd
        << ", style " << r.style << ", money " << r.money << ", times " << r.times << ", group " << r.groupPos << "/"
        << r.groupId << ", R " << r.r[0] << " " << r.r[1] << " " << r.r[2] << " " << r.r[3] << " " << r.r[4] << "}";
}
