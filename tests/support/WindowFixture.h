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
    TfrmMain &makeWindow(DeviceLibrary *lib = nullptr, SettingsFile *settings = nullptr);

    void SetUp() override;
    void TearDown() override;

    QTemporaryDir dir;
    QString oldCwd;
    ::testing::NiceMock<MockDeviceLibrary> mock;
    ScriptedOperator user;
    std::unique_ptr<TfrmMain> window;
};
