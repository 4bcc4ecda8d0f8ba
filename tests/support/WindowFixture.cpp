#include "support/WindowFixture.h"

#include <QFile>

void WindowFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    oldCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
}

void WindowFixture::TearDown()
{
    window.reset();
    QDir::setCurrent(oldCwd);
}

void WindowFixture::writeFile(const QString &name, const QByteArray &content)
{
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

TfrmMain &WindowFixture::makeWindow(DeviceLibrary *lib, SettingsFile *settings)
{
    window = std::make_unique<TfrmMain>(lib ? *lib : static_cast<DeviceLibrary &>(mock), settings);
    return *window;
}
