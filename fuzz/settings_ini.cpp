// The settings file on any bytes: it is read at every start and may have been edited by hand,
// cut short or replaced by something else. Whatever it holds, reading gives a value or the
// default for each key, and a write either lands whole, leaving every other key reading as
// before, or is refused with the file untouched.
#include "FuzzCheck.h"
#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <array>
#include <memory>

namespace {

const QString kSection = QStringLiteral("Device");
const std::array<const char *, 10> kKeys = {
    "ComPort",         "BaudRate",           "Clock_id",           "Block",
    "Device Password", "IC Card Password A", "IC Card Password B", "IC Card Style",
    "Group Check",     "Group Station"};

struct Reading {
    bool exists;
    int32_t integer;
    bool boolean;
    QString text;
    QByteArray text8;
    bool operator==(const Reading &o) const
    {
        return exists == o.exists && integer == o.integer && boolean == o.boolean && text == o.text && text8 == o.text8;
    }
};

Reading readKey(const SettingsFile &file, const QString &key)
{
    return {file.ValueExists(kSection, key), file.ReadInteger(kSection, key, -7), file.ReadBool(kSection, key, true),
            file.ReadString(kSection, key, QStringLiteral("-")), file.ReadString8(kSection, key, "-")};
}

QByteArray contents(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

std::unique_ptr<QTemporaryDir> folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Memory-backed where the system has it: every write flushes to the disk.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/tl310-fuzz-XXXXXX")
                                                                   : QDir::tempPath() + "/tl310-fuzz-XXXXXX";
    folder = std::make_unique<QTemporaryDir>(base);
    return folder->isValid() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const QString name = folder->filePath(QStringLiteral("TL310.ini"));
    const QByteArray original(reinterpret_cast<const char *>(data + 2), static_cast<qsizetype>(size - 2));
    {
        QFile f(name);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        FUZZ_CHECK(f.write(original) == original.size());
    }

    std::array<Reading, kKeys.size()> before;
    const size_t target = data[0] % kKeys.size();
    const QString targetKey = QString::fromLatin1(kKeys[target]);
    bool refused = false;
    {
        SettingsFile settings(name);
        for (size_t i = 0; i < kKeys.size(); ++i)
            before[i] = readKey(settings, QString::fromLatin1(kKeys[i]));

        // A scrambled key as the window stores it, or now and then a value with a line break,
        // which must be refused.
        QByteArray value = ScramblePassword(original.left(data[1] % 16), kScrambleSeed);
        if (data[1] >= 0xF0)
            value.append('\n').append("ComPort=9");
        try {
            settings.WriteString8(kSection, targetKey, value);
            FUZZ_CHECK(!settings.loadFailed() && data[1] < 0xF0);
            FUZZ_CHECK(settings.ReadString8(kSection, targetKey, "-") == value);
        } catch (const SettingsWriteError &) {
            refused = true;
        }
        if (refused)
            FUZZ_CHECK(contents(name) == original);
    }
    if (refused)
        return 0;

    SettingsFile reread(name);
    FUZZ_CHECK(!reread.loadFailed());
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (i != target)
            FUZZ_CHECK(readKey(reread, QString::fromLatin1(kKeys[i])) == before[i]);
    }
    return 0;
}
