// The simulated issuer's virtual cards, and the settings a real issuer keeps through a power
// cycle, in a file beside the settings file, so that a card issued today is still there tomorrow.
//
// The file is text: a line naming the format and its version, the issuer's settings, the card on
// the reader, then each card's serial number and its 64 blocks in hex, and a closing line with the
// card count, so that a cut-off file is noticed. It is replaced whole on every save (a new file,
// on the disk, renamed over the old one) and readable by its owner only: it holds card keys.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

#include "device/simulator/SimulatedIssuer.h"

struct SimulatorSnapshot {
    SimulatedIssuer::Stored stored;
    std::vector<MifareCard> cards;
    std::optional<size_t> onReader;
};

QByteArray SerializeSimulator(const SimulatedIssuer &issuer);
// False with the reason (for the operator) when the text is not a whole, sound card file.
bool ParseSimulator(const QByteArray &text, SimulatorSnapshot &out, QString &why);

// "…/tl310.ini" gives "…/tl310-cards.dat".
QString CardStoreFileNameFor(const QString &settingsFileName);

class CardStore {
  public:
    explicit CardStore(QString fileName);

    const QString &fileName() const { return m_fileName; }

    enum class LoadResult { Absent, Loaded, SetAside, Unreadable };
    // Puts the file's cards and settings into the issuer. A file that cannot be taken is reported
    // in an error box and renamed aside, never overwritten; when even the rename fails, saving
    // stays off for this run (Unreadable) and the file is left as it is.
    LoadResult load(SimulatedIssuer &issuer);

    // Writes the issuer's state when it differs from what the file holds. False, with the reason
    // in lastError(), when the write failed or saving is off; the old file is then untouched.
    bool save(const SimulatedIssuer &issuer);
    bool savingEnabled() const { return m_savingEnabled; }
    const QString &lastError() const { return m_lastError; }

    // The name a damaged file is given: "<name>.damaged", or "<name>.damaged-2", -3, … when taken.
    static QString setAsideName(const QString &fileName);

  private:
    QString m_fileName;
    QByteArray m_onDisk;
    bool m_savingEnabled = true;
    QString m_lastError;
};
