// A real main window on a mock or simulated device, started in a scratch working folder
// with the operator scripted.
#pragma once

#include <QDir>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <memory>

#include "app/Main.h"
#include "support/MockDeviceLibrary.h"
#include "support/ScriptedOperator.h"

class WindowFixture : public ::testing::Test {
  protected:
    // Writes `content` to a file of the working folder (before the window is made).
    void writeFile(const QString &name, const QByteArray &content);
    // Creates the window on `lib` (the mock when null). The working folder holds what
    // writeFile put there; Models.ini is absent unless written.
    TfrmMain &makeWindow(DeviceLibrary *lib = nullptr, SettingsFile *settings = nullptr,
                         TfrmMain::HiddenPages pages = TfrmMain::HiddenPages::WithWindow);

    // The window on the mock (or `lib`) as if connected, without the connection's calls: the
    // session holds `handle`, `model` and Block code 2, Models.ini names one newer model, and the
    // start-up's boxes are forgotten.
    TfrmMain &makeConnectedWindow(int32_t handle, int32_t model, DeviceLibrary *lib = nullptr);

    // The mock issuer answers the calls of connecting and disconnecting: the port opens as
    // `handle`, the issuer answers its call and takes the Block code, the device password and the
    // goodbye. What model it is, is answered by issuerIsModel.
    void issuerConnects(int32_t handle);
    void issuerIsModel(int32_t model, double version, int32_t flag);

    // The window's look while connected or not: the session's handle, the two actions, the model.
    void expectConnectedLook();
    void expectDisconnectedLook();

    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir;
    QString oldCwd;
    ::testing::NiceMock<MockDeviceLibrary> mock;
    ScriptedOperator user;
    std::unique_ptr<TfrmMain> window;
};
