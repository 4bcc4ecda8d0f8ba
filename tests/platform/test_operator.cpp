// The real backend's wait for messages: it sleeps on the messages for its whole time, handling
// every one that comes meanwhile; a message that comes early does not end it.
#include "platform/Operator.h"

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SystemOperator, AWaitHandlesTheMessagesThatComeAndLastsItsTime)
{
    Operator &real = systemOperator();
    QCoreApplication::processEvents();

    // A posted call (as every device call's record makes one) and a timer well inside the wait,
    // and one due later within it: all three are handled before the wait ends.
    bool posted = false, early = false, later = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { posted = true; }, Qt::QueuedConnection);
    QTimer::singleShot(2, [&] { early = true; });
    QTimer::singleShot(40, [&] { later = true; });
    real.waitMessages(120);
    EXPECT_TRUE(posted);
    EXPECT_TRUE(early);
    EXPECT_TRUE(later);

    // A wait of no time handles what is there and does not sleep.
    bool now = false;
    QTimer::singleShot(0, [&] { now = true; });
    real.waitMessages(0);
    EXPECT_TRUE(now);
}

} // namespace
