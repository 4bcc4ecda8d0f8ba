// The operator's settings: an INI file read once at start-up and written one key at a time.
//
// Every write replaces the whole file at once (a new file beside it, flushed to the disk, then
// renamed over the old one), so a crash or a full disk leaves either the old file or the new one,
// never a mixture or an empty file. Other sections, keys and comments of the file survive a
// write. The file is readable by its owner only where the system has file permissions: it holds
// the card keys, and their scrambling is no protection.
//
// A file that exists but cannot be taken as settings (unreadable, not text, absurdly large) reads
// as all defaults and is never overwritten: loadFailed() tells the window so that it skips its
// writes instead of replacing settings it never saw; a write attempted anyway throws.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>

// A write the system refused. what() is UTF-8 text in the program's language naming the file.
class SettingsWriteError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SettingsFile {
  public:
    // The file need not exist; the first write creates it.
    explicit SettingsFile(const QString &fileName);
    ~SettingsFile();
    SettingsFile(const SettingsFile &) = delete;
    SettingsFile &operator=(const SettingsFile &) = delete;

    const QString &fileName() const;
    // True when the file exists but could not be read as settings; loadError() says why.
    bool loadFailed() const;
    const QString &loadError() const;

    bool ValueExists(const QString &section, const QString &key) const;
    // Decimal, or hexadecimal after "0x"; absent or not convertible gives `def`.
    int32_t ReadInteger(const QString &section, const QString &key, int32_t def) const;
    // At most 2047 characters (bytes of the file's code page); absent gives `def`.
    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The stored 8-bit text as it stands, for texts that are not meant to be converted.
    QByteArray ReadString8(const QString &section, const QString &key, const QByteArray &def) const;
    // Read as an integer: non-zero is true.
    bool ReadBool(const QString &section, const QString &key, bool def) const;

    // Each write reaches the disk before it returns, or throws SettingsWriteError and leaves both
    // the file and what this object reads unchanged.
    void WriteInteger(const QString &section, const QString &key, int32_t value);
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteString8(const QString &section, const QString &key, const QByteArray &value);
    void WriteBool(const QString &section, const QString &key, bool value);

  private:
    struct Data;
    const char *find(const QString &section, const QString &key) const;
    void write(const QString &section, const QString &key, const QByteArray &value);

    std::unique_ptr<Data> d;
};

// The settings file of a program: its file name with the extension replaced by ".ini", in the
// same folder ("/opt/tl/TL310.exe" gives "/opt/tl/TL310.ini", "/opt/tl/tl310" "/opt/tl/tl310.ini").
QString SettingsFileNameFor(const QString &programPath);
