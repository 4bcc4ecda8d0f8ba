#include "settings/SettingsFile.h"

#include "platform/SystemText.h"
#include "platform/TL_Consts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The file is 8-bit text in the system code page and is handed to the parser as it stands; the
// parser's own converters are for UTF-8 and wide strings, neither of which applies.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

namespace {

// Ten short keys never come near this; anything larger is not our file and is left alone.
constexpr qint64 kMaxFileSize = 1 << 20;
// The longest text a read returns, as the Windows profile functions give it.
constexpr size_t kMaxValueLength = 2047;

using Ini = CSimpleIniA;

std::unique_ptr<Ini> makeIni()
{
    // Duplicate keys are kept so that none is lost on a write; reads see the first one, as the
    // Windows profile functions do. A value starting with "<<<" is a value, not a block.
    auto ini = std::make_unique<Ini>(false, true, false);
    ini->SetSpaces(false);
    return ini;
}

std::string_view limited(const char *value)
{
    return std::string_view(value, std::min(std::strlen(value), kMaxValueLength));
}

std::optional<int32_t> parseInteger(std::string_view text)
{
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint64_t value = 0;
        for (const char c : text.substr(2)) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return std::nullopt;
            value = value * 16 + static_cast<uint64_t>(digit);
            if (value > 0xFFFFFFFFu)
                return std::nullopt;
        }
        // Eight hex digits are a 32-bit pattern: 0xFFFFFFFF is -1.
        return static_cast<int32_t>(value > static_cast<uint64_t>(kMax) ? static_cast<int64_t>(value) - 0x100000000
                                                                        : static_cast<int64_t>(value));
    }
    size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size())
        return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > kMax + 1)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < kMin || value > kMax)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The parser keeps a comment only with the entry that follows it, so comment lines after the
// last entry of the file would vanish at the first write. They are kept here and written back
// at the end. The rules for what counts as an entry are the parser's.
std::string trailingComments(std::string_view text)
{
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    auto body = [](std::string_view line) {
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        return line;
    };
    auto isComment = [&](std::string_view line) {
        const std::string_view b = body(line);
        return !b.empty() && (b.front() == ';' || b.front() == '#');
    };
    auto isEntry = [&](std::string_view line) {
        const std::string_view b = body(line);
        if (b.empty() || b.front() == ';' || b.front() == '#')
            return false;
        if (b.front() == '[')
            return b.find(']') != std::string_view::npos;
        const size_t eq = b.find('=');
        return eq != std::string_view::npos && eq > 0;
    };

    size_t first = 0;
    for (size_t i = lines.size(); i-- > 0;) {
        if (isEntry(lines[i])) {
            first = i + 1;
            break;
        }
    }
    if (first == 0) {
        // No entry at all: the leading comment lines are the file's own comment, which the
        // parser does keep.
        auto startsComment = [](std::string_view line) {
            return !line.empty() && (line.front() == ';' || line.front() == '#');
        };
        while (first < lines.size() && startsComment(lines[first]))
            ++first;
    }
    std::string tail;
    for (size_t i = first; i < lines.size(); ++i) {
        if (isComment(lines[i])) {
            tail.append(lines[i]);
            tail.append(SI_NEWLINE_A);
        }
    }
    return tail;
}

QString writeMessage(const QString &fileName, const QString &reason)
{
    return QString::fromUtf8(TL_Consts::sSettingsWriteError).arg(QDir::toNativeSeparators(fileName), reason);
}

[[noreturn]] void throwWriteError(const QString &fileName, const QString &reason)
{
    throw SettingsWriteError(writeMessage(fileName, reason).toStdString());
}

#ifdef Q_OS_UNIX
QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the rename itself survive a crash; the file's contents are already on the disk, so a
// failure here costs nothing worse than the old file coming back.
void syncDirectory(const QString &fileName)
{
    const QByteArray dir = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
#endif

// A new file beside the old one, on the disk before it replaces the old one in a single rename.
void replaceFile(const QString &fileName, const std::string &text)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throwWriteError(fileName, file.errorString());
#ifdef Q_OS_UNIX
    // Set on the new file before it gets the name, so the keys are never readable by others.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        const int error = errno;
        file.cancelWriting();
        throwWriteError(fileName, systemError(error));
    }
#endif
    const auto size = static_cast<qint64>(text.size());
    if (file.write(text.data(), size) != size || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throwWriteError(fileName, reason);
    }
#ifdef Q_OS_UNIX
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        throwWriteError(fileName, systemError(error));
    }
#endif
    if (!file.commit())
        throwWriteError(fileName, file.errorString());
#ifdef Q_OS_UNIX
    syncDirectory(fileName);
#endif
}

} // namespace

struct SettingsFile::Data {
    QString fileName;
    bool loadFailed = false;
    QString loadError;
    std::unique_ptr<Ini> ini;
    std::string tail;
};

SettingsFile::SettingsFile(const QString &fileName) : d(std::make_unique<Data>())
{
    d->fileName = fileName;
    d->ini = makeIni();
    if (!QFileInfo::exists(fileName))
        return;

    QString reason;
    QByteArray raw;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else if (file.size() > kMaxFileSize) {
        reason = QString::fromUtf8(TL_Consts::sSettingsNotText);
    } else {
        raw = file.read(kMaxFileSize + 1);
        if (file.error() != QFileDevice::NoError)
            reason = file.errorString();
        // A zero byte would end the parse there and lose the rest at the next write.
        else if (raw.size() > kMaxFileSize || raw.contains('\0'))
            reason = QString::fromUtf8(TL_Consts::sSettingsNotText);
        else if (d->ini->LoadData(raw.constData(), static_cast<size_t>(raw.size())) < 0)
            reason = QString::fromUtf8(TL_Consts::sSettingsNotText);
    }
    if (!reason.isEmpty()) {
        d->loadFailed = true;
        d->loadError = QString::fromUtf8(TL_Consts::sFileReadError).arg(QDir::toNativeSeparators(fileName), reason);
        d->ini = makeIni();
        return;
    }
    d->tail = trailingComments(std::string_view(raw.constData(), static_cast<size_t>(raw.size())));
}

SettingsFile::~SettingsFile() = default;

const QString &SettingsFile::fileName() const
{
    return d->fileName;
}

bool SettingsFile::loadFailed() const
{
    return d->loadFailed;
}

const QString &SettingsFile::loadError() const
{
    return d->loadError;
}

const char *SettingsFile::find(const QString &section, const QString &key) const
{
    return d->ini->GetValue(to8Bit(section).c_str(), to8Bit(key).c_str(), nullptr);
}

bool SettingsFile::ValueExists(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

int32_t SettingsFile::ReadInteger(const QString &section, const QString &key, int32_t def) const
{
    const char *value = find(section, key);
    if (!value)
        return def;
    return parseInteger(limited(value)).value_or(def);
}

QString SettingsFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const char *value = find(section, key);
    return value ? from8Bit(limited(value)) : def;
}

QByteArray SettingsFile::ReadString8(const QString &section, const QString &key, const QByteArray &def) const
{
    const char *value = find(section, key);
    if (!value)
        return def;
    const std::string_view text = limited(value);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

bool SettingsFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void SettingsFile::WriteInteger(const QString &section, const QString &key, int32_t value)
{
    write(section, key, QByteArray::number(value));
}

void SettingsFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    write(section, key, QByteArray::fromStdString(to8Bit(value)));
}

void SettingsFile::WriteString8(const QString &section, const QString &key, const QByteArray &value)
{
    write(section, key, value);
}

void SettingsFile::WriteBool(const QString &section, const QString &key, bool value)
{
    write(section, key, value ? QByteArray("1") : QByteArray("0"));
}

void SettingsFile::write(const QString &section, const QString &key, const QByteArray &value)
{
    if (d->loadFailed)
        throwWriteError(d->fileName, QString::fromUtf8(TL_Consts::sSettingsNotRead));
    const std::string sectionText = to8Bit(section);
    const std::string keyText = to8Bit(key);
    // A line break would turn the rest of the value into lines of its own, keys included.
    auto breaksLine = [](std::string_view text) {
        return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
    };
    const std::string_view valueText(value.constData(), static_cast<size_t>(value.size()));
    if (breaksLine(sectionText) || breaksLine(keyText) || breaksLine(valueText))
        throwWriteError(d->fileName, QString::fromUtf8(TL_Consts::sSettingsLineBreak));

    // The change goes into a copy, which replaces the current state only once it is on the disk.
    std::string current;
    auto next = makeIni();
    std::string text;
    // Without a converter the parser fails only for want of memory.
    if (d->ini->Save(current, true) < 0 || next->LoadData(current) < 0 ||
        next->SetValue(sectionText.c_str(), keyText.c_str(), value.constData(), nullptr, true) < 0 ||
        next->Save(text, true) < 0)
        throw std::bad_alloc();
    if (!d->tail.empty()) {
        if (!text.empty() && text.back() != '\n')
            text += SI_NEWLINE_A;
        text += d->tail;
    }
    replaceFile(d->fileName, text);
    d->ini = std::move(next);
}

QString SettingsFileNameFor(const QString &programPath)
{
    qsizetype nameStart = programPath.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    nameStart = std::max(nameStart, programPath.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    const qsizetype dot = programPath.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > nameStart ? programPath.left(dot) : programPath;
    return base + QStringLiteral(".ini");
}
