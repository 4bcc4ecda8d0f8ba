// The causes the library's host reports, as the operator reads them: each error frame's message
// (in the form the host writes it) becomes Chinese words with its figure.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/HostCause.h"
#include "device/bridge/WireFormat.h"
#include "device/wine/BridgeLibrary.h"

namespace {

TEST(HostCause, EachReportedCauseIsWordedInChineseWithItsFigure)
{
    const struct {
        uint32_t code;
        const char *message;
        const char *expected;
    } cases[] = {
        {wire::ErrCrashed, "ReadICCard raised exception 0xC0000005", "访问冲突 0xC0000005"},
        {wire::ErrCrashed, "ReadICCard raised exception 0xC0000094", "除以零 0xC0000094"},
        {wire::ErrCrashed, "ReadICCard raised exception 0xC000008E", "除以零 0xC000008E"},
        {wire::ErrCrashed, "ReadICCard raised exception 0xC00000FD", "栈溢出 0xC00000FD"},
        {wire::ErrCrashed, "ReadICCard raised exception 0xC000001D", "非法指令 0xC000001D"},
        {wire::ErrCrashed, "ReadICCard raised exception 0xE06D7363", "异常 0xE06D7363"},
        {wire::ErrOverrun, "ReadManagerCard wrote past the buffer text of 100 bytes", "text 写出了缓冲区（100 字节）"},
        {wire::ErrMissing, "the library lacks ReadCardManyGroupChecks", "设备库缺少函数 ReadCardManyGroupChecks"},
        {wire::ErrLoad,
         "the library cannot be loaded: Module not found (error 126); it needs tl310-absent.dll, which cannot be "
         "loaded",
         "无法加载设备库：找不到它所需的 tl310-absent.dll"},
        {wire::ErrLoad, "the library cannot be loaded: Bad EXE format (error 193)",
         "无法加载设备库（Bad EXE format (error 193)）"},
        {wire::ErrVersion, "host version 2 fingerprint 0x0000ABCD, program version 2 fingerprint 0x12345678",
         "宿主程序与本程序版本不符（宿主程序：版本 2，操作表 0x0000ABCD；本程序：版本 2，操作表 0x12345678）"},
        // A host of the first version says it in its own words.
        {wire::ErrVersion, "this host speaks version 1", "宿主程序与本程序版本不符（this host speaks version 1）"},
        {wire::ErrBadFrame, "unknown operation", "宿主程序无法解读调用（unknown operation）"},
        {77, "something new", "宿主程序报告错误 77（something new）"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HostErrorCause(c.code, c.message).toStdString(), c.expected) << c.message;
}

// The program refuses a host of another build (or version) by its greeting, in the same words as
// a host refusing the program; its own build's greeting passes.
TEST(HostCause, AHostOfAnotherBuildIsRefusedByName)
{
    std::vector<wire::RemoteError> refusals;
    const HostFraming framing = WireFraming([&](const wire::RemoteError &e) { refusals.push_back(e); });
    EXPECT_EQ(framing.checkHello(wire::EncodeHello()), "");
    const uint32_t other = wire::kTableFingerprint ^ 1;
    EXPECT_NE(framing.checkHello(wire::EncodeHello(wire::kVersion, other)), "");
    EXPECT_NE(framing.checkHello(wire::EncodeHello(1)), "");
    ASSERT_EQ(refusals.size(), 2u);
    for (const auto &r : refusals)
        EXPECT_EQ(r.code, wire::ErrVersion);
    char figures[128];
    std::snprintf(figures, sizeof figures, "操作表 0x%08X；本程序：版本 2，操作表 0x%08X）", unsigned(other),
                  unsigned(wire::kTableFingerprint));
    EXPECT_EQ(HostErrorCause(refusals[0].code, refusals[0].message).toStdString(),
              std::string("宿主程序与本程序版本不符（宿主程序：版本 2，") + figures);
    EXPECT_TRUE(
        HostErrorCause(refusals[1].code, refusals[1].message).contains(QStringLiteral("版本 1，操作表 0x00000000")));
}

} // namespace
