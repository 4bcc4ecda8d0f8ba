// The window "模拟发卡器": the simulated issuer made visible and drivable by hand. It shows the
// issuer's state, keeps a set of virtual cards, puts one on the reader or takes it off, shows
// the selected card block by block, and lets the issuer pose as a newer or an older model.
//
// It follows the issuer through its change hook: every library call the main window makes is
// reflected here once the event loop next runs, which includes the pumps of a card wait, so a
// card can be presented while the main window waits for one.
#pragma once

#include <QTimer>
#include <QWidget>
#include <optional>

#include "device/simulator/SimulatedIssuer.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class CardStore;

class SimulatorWindow : public QWidget {
    Q_OBJECT
  public:
    // `store` may be null (nothing is saved). With a parent the window is still a window of its
    // own, beside the parent and closed with it.
    SimulatorWindow(SimulatedIssuer &issuer, CardStore *store, QWidget *parent = nullptr);
    ~SimulatorWindow() override;

    SimulatedIssuer &Issuer;

    // The issuer's state above the cards rather than beside them: a narrower window, for a
    // screen with no room for it beside the main window.
    void setStacked(bool stacked);

    // ---- Issuer state
    QGroupBox *gbState;
    QLabel *lbPort, *lbBaud, *lbMachineNo, *lbClockMode, *lbManagerCard, *lbConnected, *lbModelHint;
    QComboBox *cbModel;
    QLineEdit *edPassword;
    QCheckBox *cbShowPassword;

    // ---- Virtual cards
    QGroupBox *gbCards;
    QTreeWidget *lvCards;
    QPushButton *btnNewBlank, *btnNewSystem, *btnPutOn, *btnTakeOff, *btnRemove;
    QPushButton *btnImport, *btnExport;
    QLabel *lbSaveError;

    // ---- The selected card, block by block
    QGroupBox *gbBlocks;
    QTreeWidget *tvBlocks;

    enum CardColumn { ColReader, ColSerial, ColCardNo, ColName, CardColumnCount };
    enum BlockColumn { ColBlock, ColData, ColMeaning, BlockColumnCount };

    // Everything from the issuer as it is now.
    void refresh();
    // Writes the cards when they changed; a failure shows in lbSaveError.
    void saveNow();

    std::optional<size_t> selectedCard() const;
    void selectCard(size_t index);

    void btnNewBlankClick();
    void btnNewSystemClick();
    void btnPutOnClick();
    void btnTakeOffClick();
    void btnRemoveClick();
    // A whole-card file into the selected virtual card, and the card out into a file.
    void btnImportClick();
    void btnExportClick();
    void cbModelActivated(int item);
    void cbShowPasswordClick();

    // The older models offered besides the newer ones of the device layer.
    static const int32_t kOlderModels[2];

  private:
    QBoxLayout *topRow_ = nullptr;
    void buildWindow();
    void refreshState(const SimulatedIssuer::State &st);
    void refreshCards(const SimulatedIssuer::State &st);
    void refreshBlocks(const SimulatedIssuer::State &st);
    void updateButtons();
    void issuerChanged();

    CardStore *m_store;
    QTimer m_refreshTimer; // coalesces the many calls of one operation into one refresh
    QTimer m_saveTimer;    // and the many changes of a busy minute into few writes
    // What the card view showed last, so that blocks an operation changed stand out.
    std::optional<uint32_t> m_shownSerial;
    QString m_dumpDir; // where the last whole-card file was
    MifareCard::Blocks m_shownBlocks{};
};
