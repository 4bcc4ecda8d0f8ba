#include "app/PortMapDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <unistd.h>

#include "platform/Language.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "settings/SettingsFile.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}
// Serves as both the settings key and the row label, so rewording it would cut off the entries
// already stored.
QString key(int port)
{
    return QStringLiteral("COM%1").arg(port);
}

} // namespace

QString OperatorUserName()
{
    const QByteArray user = qgetenv("USER");
    return user.isEmpty() ? QStringLiteral("$USER") : QString::fromLocal8Bit(user);
}

PortMap ReadPortMap(const SettingsFile &settings)
{
    PortMap ports;
    const QString section = U(sPortsSection);
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const std::string path = settings.ReadString(section, key(n), QString()).trimmed().toStdString();
        // A refused path stays in the file for now, but the map lacks it, so the next WritePortMap
        // blanks that entry.
        if (IsAcceptableDevicePath(path))
            ports[n] = path;
    }
    return ports;
}

void WritePortMap(SettingsFile &settings, const PortMap &ports)
{
    const QString section = U(sPortsSection);
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const auto it = ports.find(n);
        const QString value = it == ports.end() ? QString() : QString::fromStdString(it->second);
        const bool stored = settings.ValueExists(section, key(n));
        // If COM3 is stored and its field was emptied, an empty value is written over it; if COM4
        // was never stored and is empty, nothing is written.
        if (stored ? settings.ReadString(section, key(n), QString()) != value : !value.isEmpty())
            settings.WriteString(section, key(n), value);
    }
}

QString PortItemText(int port, const PortMap &ports)
{
    const auto it = ports.find(port);
    if (it == ports.end())
        return QString::asprintf(sComPortFmt, port);
    // The path goes in last because a second arg() scans text already inserted; a percent sign
    // followed by a digit in the path would otherwise be taken for a placeholder.
    return U(sPortMapItemFmt).arg(port).arg(QString::fromStdString(it->second));
}

TdlgPortMap::TdlgPortMap(const PortMap &ports, QWidget *parent, const QString &foreignPrefix) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgPortMap"));
    setWindowTitle(U(sPortMapTitle));
    auto *layout = new QVBoxLayout(this);
    auto *hint = new QLabel(U(sPortMapHint), this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    if (!foreignPrefix.isEmpty()) {
        auto *foreign = new QLabel(U(sPortMapForeignPrefix).arg(foreignPrefix), this);
        foreign->setObjectName(QStringLiteral("lbForeignPrefix"));
        foreign->setWordWrap(true);
        layout->addWidget(foreign);
    }
    auto *form = new QFormLayout;
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        auto *ed = new QLineEdit(this);
        ed->setObjectName(QStringLiteral("edCOM%1").arg(n));
        const auto it = ports.find(n);
        if (it != ports.end())
            ed->setText(QString::fromStdString(it->second));
        form->addRow(key(n), ed);
        edits_[static_cast<size_t>(n - 1)] = ed;
    }
    layout->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    LabelStandardButtons(*buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &TdlgPortMap::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TdlgPortMap::reject);
    layout->addWidget(buttons);
}

PortMap TdlgPortMap::ports() const
{
    PortMap ports;
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const QString text = edPort(n)->text().trimmed();
        if (!text.isEmpty())
            ports[n] = text.toStdString();
    }
    return ports;
}

// Stops at the first bad path in port order, so one box appears per attempt. An empty field
// passes, as it means unmapped.
void TdlgPortMap::accept()
{
    for (int n = kFirstMappedPort; n <= kLastMappedPort; ++n) {
        const QString text = edPort(n)->text().trimmed();
        if (!text.isEmpty() && !IsAcceptableDevicePath(text.toStdString())) {
            edPort(n)->setFocus();
            edPort(n)->selectAll();
            ShowMsgW(U(sPortMapBadPath).arg(text), MB_ICONERROR);
            return;
        }
    }
    QDialog::accept();
}

bool EditPortMap(SettingsFile &settings, QWidget *parent, const QString &foreignPrefix)
{
    TdlgPortMap dialog(ReadPortMap(settings), parent, foreignPrefix);
    if (op().execDialog(dialog) != QDialog::Accepted)
        return false;
    const PortMap ports = dialog.ports();
    WritePortMap(settings, ports);
    for (const auto &entry : ports) {
        const QString path = QString::fromStdString(entry.second);
        switch (CheckSerialDevice(entry.second)) {
        case DeviceAccess::Ok: break;
        case DeviceAccess::Missing: ShowMsgW(U(sPortMapMissing).arg(path), MB_ICONWARNING); break;
        case DeviceAccess::NotCharacterDevice: ShowMsgW(U(sPortMapNotChar).arg(path), MB_ICONWARNING); break;
        case DeviceAccess::NotReadWrite:
            ShowMsgW(U(sPortMapNoAccess).arg(path, OperatorUserName()), MB_ICONWARNING);
            break;
        }
    }
    return true;
}
