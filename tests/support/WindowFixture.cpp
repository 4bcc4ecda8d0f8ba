/*
 * Moves each test into a temporary current directory and builds the window there on demand, so
 * that relative file names resolve inside it. A test writes its files first, then makes the
 * window, and only then checks its look, since both look checks dereference the window pointer.
 * Tear-down undoes this in reverse.
 */
#include "support/WindowFixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>

using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgPointee;

void WindowFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
}

void WindowFixture::TearDown()
{
    // The window goes while its folder is still current; the process then leaves that folder
    // before QTemporaryDir removes it.
    window.reset();
    QDir::setCurrent(oldCwd);
}

void WindowFixture::writeFile(const QString &name, const QByteArray &content)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TfrmMain &WindowFixture::makeWindow(DeviceLibrary *lib, SettingsFile *settings, TfrmMain::HiddenPages pages)
{
    window =
        std::make_unique<TfrmMain>(lib ? *lib : static_cast<DeviceLibrary &>(mock), settings, false, nullptr, pages);
    return *window;
}

TfrmMain &WindowFixture::makeConnectedWindow(int32_t handle, int32_t model, DeviceLibrary *lib)
{
    writeFile("Models.ini", "TL-310=310\n");
    TfrmMain &w = makeWindow(lib);
    user.boxes.clear();
    w.DeviceSession.Handle = handle;
    w.DeviceSession.Model = model;
    w.DeviceSession.BlockCode = 2;
    return w;
}

void WindowFixture::issuerConnects(int32_t handle)
{
    // These are defaults only: no call is required, and a test's own expectation with an action
    // takes precedence.
    ON_CALL(mock, OpenCommPort).WillByDefault(Return(handle));
    ON_CALL(mock, CallClock).WillByDefault(Return(true));
    ON_CALL(mock, SetClientCode).WillByDefault(Return(true));
    ON_CALL(mock, SetSecurityCode).WillByDefault(Return(true));
    ON_CALL(mock, DisConnectClock).WillByDefault(Return(true));
}

void WindowFixture::issuerIsModel(int32_t model, double version, int32_t flag)
{
    // SetArgPointee counts from zero, so argument 0 is left alone and arguments 1 to 3 are filled;
    // DoAll returns its last action's value.
    ON_CALL(mock, GetClockModel)
        .WillByDefault(DoAll(SetArgPointee<1>(model), SetArgPointee<2>(version), SetArgPointee<3>(flag), Return(true)));
}

void WindowFixture::expectConnectedLook()
{
    EXPECT_TRUE(IsValidHandle(window->DeviceSession.Handle));
    EXPECT_FALSE(window->actConnect->isEnabled());
    EXPECT_TRUE(window->actDisConnect->isEnabled());
    EXPECT_FALSE(window->stModel->text().isEmpty());
}

void WindowFixture::expectDisconnectedLook()
{
    EXPECT_EQ(window->DeviceSession.Handle, 0);
    EXPECT_TRUE(window->actConnect->isEnabled());
    EXPECT_FALSE(window->actDisConnect->isEnabled());
    EXPECT_TRUE(window->stModel->text().isEmpty());
}
