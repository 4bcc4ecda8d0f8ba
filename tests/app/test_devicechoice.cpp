// Which device the program drives when a Windows library is installed, and what the operator is
// told to install when Wine or its 32-bit part is missing.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "app/Startup.h"
#include "platform/TL_Consts.h"
#include "device/wine/BridgeLibrary.h"
#include "device/wine/WineSetup.h"

using namespace TL_Consts;

namespace {

void writePe(const QString &path, uint16_t machine, uint16_t magic)
{
    QByteArray b(0x200, '\0');
    b[0] = 'M', b[1] = 'Z', b[0x3C] = char(0x80);
    b[0x80] = 'P', b[0x81] = 'E';
    b[0x84] = char(machine & 0xFF), b[0x85] = char(machine >> 8);
    b[0x94] = char(0xE0);
    b[0x96] = 0x02, b[0x97] = 0x21;
    b[0x98] = char(magic & 0xFF), b[0x99] = char(magic >> 8);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(b);
}

TEST(DeviceChoice, WindowsLibraryWithoutWineNamesWhatToInstall)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString x86 = dir.filePath(QStringLiteral("x86.dll")), x64 = dir.filePath(QStringLiteral("x64.dll")),
                  arm = dir.filePath(QStringLiteral("arm.dll"));
    writePe(x86, 0x14c, 0x10b);
    writePe(x64, 0x8664, 0x20b);
    writePe(arm, 0xAA64, 0x20b);
    const std::string empty = dir.path().toStdString();
    const WineSearch noWine{empty, {empty}};
    struct Case {
        QString library;
        QString error;
    };
    const Case cases[] = {
        {x86, QString::fromUtf8(sWine32Missing).arg(x86)},
        {x64, QString::fromUtf8(sWine64Missing).arg(x64)},
        {arm, QString::fromUtf8(sWineOtherMachine).arg(arm)},
    };
    for (const auto &c : cases) {
        ::setenv("TL310_DEVICE_LIBRARY", c.library.toLocal8Bit().constData(), 1);
        const DeviceChoice choice = ChooseDevice(dir.path(), noWine, {});
        EXPECT_EQ(choice.error, c.error);
        EXPECT_TRUE(choice.simulated);
        EXPECT_NE(choice.library, nullptr);
    }
    // The 32-bit text says exactly what to run.
    EXPECT_NE(QString::fromUtf8(sWine32Missing).indexOf(QStringLiteral("dpkg --add-architecture i386")), -1);
    EXPECT_NE(QString::fromUtf8(sWine32Missing).indexOf(QStringLiteral("apt install wine32")), -1);

    // Tessaline.dll beside the program is found without the variable; with Wine there but no
    // host program installed beside it, that is what is named.
    ::unsetenv("TL310_DEVICE_LIBRARY");
    ::unsetenv("WINEPREFIX");
    writePe(dir.filePath(QStringLiteral("Tessaline.dll")), 0x8664, 0x20b);
    const std::string bin = dir.filePath(QStringLiteral("bin")).toStdString();
    ::mkdir(bin.c_str(), 0755);
    QFile wine64(QString::fromStdString(bin + "/wine64"));
    ASSERT_TRUE(wine64.open(QIODevice::WriteOnly));
    wine64.close();
    ::chmod((bin + "/wine64").c_str(), 0755);
    const DeviceChoice choice = ChooseDevice(dir.path(), WineSearch{bin, {empty}}, {});
    EXPECT_EQ(choice.error,
              QString::fromUtf8(sWineNoHost)
                  .arg(dir.filePath(QStringLiteral("Tessaline.dll")), QStringLiteral("tl310-dllhost-x86_64.exe")));
    EXPECT_TRUE(choice.simulated);

    // With the host there too, the bridge is chosen; nothing is started yet.
    QFile host(dir.filePath(QStringLiteral("tl310-dllhost-x86_64.exe")));
    ASSERT_TRUE(host.open(QIODevice::WriteOnly));
    host.close();
    const DeviceChoice bridged = ChooseDevice(dir.path(), WineSearch{bin, {empty}}, {});
    EXPECT_TRUE(bridged.error.isEmpty()) << bridged.error.toStdString();
    EXPECT_FALSE(bridged.simulated);
    auto *bridge = dynamic_cast<BridgeLibrary *>(bridged.library.get());
    ASSERT_NE(bridge, nullptr);
    EXPECT_FALSE(bridge->host().running());
    EXPECT_EQ(bridge->host().plan().prefix, dir.filePath(QStringLiteral("wine-prefix")).toStdString());
}

} // namespace
