// The operator's message for each way a bridged call fails: the cause in Chinese with its figure,
// the host's log where there is one, the library, the call, and that the connection is gone.
#include <gtest/gtest.h>

#include <QString>

#include "app/BridgeText.h"
#include "platform/TL_Consts.h"

namespace {

HostFault faultOf(HostFault::Kind kind)
{
    HostFault f;
    f.kind = kind;
    return f;
}

TEST(BridgeText, EachCauseWithItsFigureAndTheLog)
{
    using K = HostFault::Kind;
    HostFault timedOut = faultOf(K::TimedOut);
    timedOut.seconds = 35;
    timedOut.logFile = "/home/op/.local/share/tl310/DllHost.log";
    HostFault exited = faultOf(K::Died);
    exited.exitCode = 7;
    HostFault exitedZero = faultOf(K::Died);
    exitedZero.exitCode = 0;
    HostFault killed = faultOf(K::Died);
    killed.signal = 9;
    HostFault notStarted = faultOf(K::NotStarted);
    notStarted.step = HostFault::Step::WritePorts;
    HostFault refused = faultOf(K::NotStarted);
    refused.step = HostFault::Step::Greeting;
    struct Case {
        HostFault fault;
        const char *detail;
        const char *cause;
    };
    const Case cases[] = {
        {timedOut, "no answer", "35 秒内没有应答\n日志: /home/op/.local/share/tl310/DllHost.log"},
        {exited, "ended", "宿主程序意外退出 (退出码 7)"},
        {exitedZero, "ended", "宿主程序意外退出 (退出码 0)"},
        {killed, "ended", "宿主程序意外退出 (被信号 9 终止)"},
        {faultOf(K::Died), "ended", "宿主程序意外退出"},
        {faultOf(K::BrokenFrame), "not a frame",
         "宿主程序的应答不是有效的数据帧 (设备库可能在宿主程序的标准输出上写了数据)"},
        {notStarted, "the serial ports could not be written",
         "宿主程序未能启动：无法把串口映射写入 Wine 环境 (the serial ports could not be written)"},
        {refused, "the library lacks ReadICCardEx",
         "宿主程序未能启动：宿主程序拒绝了连接 (the library lacks ReadICCardEx)"},
        {faultOf(K::Reported), "设备库执行 ReadICCard 时访问冲突 0xC0000005",
         "设备库执行 ReadICCard 时访问冲突 0xC0000005"},
    };
    for (const Case &c : cases) {
        const BridgeFailure failure("/opt/issuer/Tessaline.dll", "ReadICCard", c.fault, c.detail);
        EXPECT_EQ(BridgeFailureText(failure), QString::fromUtf8(TL_Consts::sBridgeFailed)
                                                  .arg(QStringLiteral("/opt/issuer/Tessaline.dll"),
                                                       QStringLiteral("ReadICCard"), QString::fromUtf8(c.cause)))
            << c.cause;
    }
}

TEST(BridgeText, APortWhoseDeviceCannotBeOpenedIsNamedWithItsDevice)
{
    EXPECT_EQ(PortProblemText({3, "/dev/ttyUSB0", DeviceAccess::Missing}),
              QStringLiteral("COM3 映射到的设备 /dev/ttyUSB0 不存在 (未插入?)"));
    EXPECT_TRUE(PortProblemText({3, "/dev/ttyUSB0", DeviceAccess::NotCharacterDevice})
                    .contains(QStringLiteral("/dev/ttyUSB0")));
    const QString denied = PortProblemText({12, "/dev/ttyS0", DeviceAccess::NotReadWrite});
    EXPECT_TRUE(denied.contains(QStringLiteral("COM12")) && denied.contains(QStringLiteral("/dev/ttyS0")) &&
                denied.contains(QStringLiteral("dialout")))
        << denied.toStdString();
    EXPECT_TRUE(PortProblemText({3, "/dev/ttyUSB0", DeviceAccess::Ok}).isEmpty());
}

} // namespace
