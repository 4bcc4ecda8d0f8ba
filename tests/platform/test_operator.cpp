// The real backend's wait for messages: it sleeps, yet the first message ends it and is handled.
#include "platform/Operator.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SystemOperator, AWaitEndsWithTheFirstMessageAndHandlesIt)
{
    Operator &real = systemOperator();
    QCoreApplication::processEvents();

    // Were the wait to sleep for its whole time-out, the test would run into its ten-minute limit.
    bool fired = false;
    QTimer::singleShot(5, [&] { fired = true; });
    real.waitMessages(600000);
    EXPECT_TRUE(fired);

    // A wait of no time handles what is there and does not sleep.
    bool posted = false;
    QTimer::singleShot(0, [&] { posted = true; });
    real.waitMessages(0);
    EXPECT_TRUE(posted);
}

} // namespace
