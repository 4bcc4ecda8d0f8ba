// The operator's map of COM1 .. COM16 to Linux serial devices, kept in the settings file's own
// section and written into the Wine prefix before the maker's library is started.
#pragma once

#include <QDialog>
#include <QString>
#include <array>

#include "device/wine/WineSetup.h"

class QLineEdit;
class SettingsFile;

// Entries whose path the prefix cannot hold are left out (the dialog never writes them).
PortMap ReadPortMap(const SettingsFile &settings);
// Writes each port whose mapping differs from what the file holds; an unmapped port is
// written empty only where the file had it.
void WritePortMap(SettingsFile &settings, const PortMap &ports);
// The operator's login name for the usermod line of a missing permission ("$USER" when unknown).
QString OperatorUserName();
// "COM3" or, where the port is mapped, "COM3 → /dev/ttyUSB0".
QString PortItemText(int port, const PortMap &ports);

class TdlgPortMap : public QDialog {
  public:
    // foreignPrefix: the prefix WINEPREFIX named, whose ports are the operator's own; empty for
    // the program's own prefix.
    TdlgPortMap(const PortMap &ports, QWidget *parent, const QString &foreignPrefix = QString());
    // Valid only once the dialog was accepted.
    PortMap ports() const;
    QLineEdit *edPort(int port) const { return edits_[static_cast<size_t>(port - 1)]; }

    // A path the prefix cannot hold is named in an error box and its field focused; the dialog
    // stays open.
    void accept() override;

  private:
    std::array<QLineEdit *, kLastMappedPort> edits_{};
};

// Shows the dialog; on OK stores the map and warns about each device that is absent or that
// the operator cannot read and write. True when the map was stored.
bool EditPortMap(SettingsFile &settings, QWidget *parent, const QString &foreignPrefix = QString());
