// The main window: its controls, actions and every handler the operator's work runs through.
// The handlers are spread over Main*.cpp by subject; this header is their one declaration.
#pragma once

#include <functional>

#include <QMainWindow>
#include <QHash>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "device/DeviceSession.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeView;
class QWidget;
class DeviceLibrary;
class SettingsFile;
class UpDown;
class CardList;
class CardListModel;
class CardListPreload;
class CardListView;
struct CardRecordLine;
namespace BatchCheck {
struct Finding;
}
class CardRecordFile;

class TfrmWholeCard;
class TfrmDeviceCalls;
class DeviceCallRecorder;

// How long the window sleeps on its messages between two looks for a card: short enough that a
// card laid on the reader is taken at once, long enough that a wait of seconds costs next to no
// processor time on a reader that answers "no card" at once.
inline constexpr uint32_t kCardPollMs = 20;

class TfrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // `settings` may be null (no settings file); `simulated` marks the built-in issuer in the
    // status panel so that it is never taken for real hardware.
    // When the pages the window does not show first (card issuing, sectors, batch) are built:
    // with the window, or once it has painted, or sooner where something needs them (a page
    // shown, any action, the window closing). The program builds them after the first paint,
    // so that its window shows sooner; what start-up reports about the files it reads it
    // reports before the window shows either way.
    enum class HiddenPages { WithWindow, AfterFirstPaint };
    TfrmMain(DeviceLibrary &lib, SettingsFile *settings, bool simulated = false, QWidget *parent = nullptr,
             HiddenPages hiddenPages = HiddenPages::WithWindow);
    ~TfrmMain() override;

    // Builds the hidden pages where they are not built yet, and gives their fields what the
    // start-up read for them. Their widgets below are null until then.
    void EnsurePages();
    bool PagesBuilt() const { return pagesBuilt_; }

    // Every call of Lib is recorded on its way to the library given (DeviceCallWindow.h).
    std::unique_ptr<DeviceCallRecorder> CallRecorder;
    DeviceLibrary &Lib;
    SettingsFile *Settings;
    TDeviceSession DeviceSession;
    QStringList ModelList;

    // Kept card values between a read and the next write.
    std::array<char, 12> OverPwdBuf{};
    int32_t CardR1 = 0, CardR2 = 0, CardR3 = 0, CardR4 = 0, CardR5 = 0;

    // ---- Window and pages
    QTabWidget *PageControl1;
    QWidget *tsConnection, *tsSingleSector, *tsMultiSectors, *tsBatchMakeCard;
    QWidget *Panel2;
    QProgressBar *PB;
    QLabel *lbDevice;
    QMenu *mnConnection, *mnCardInfo, *mnSectors, *mnBatch;

    // ---- Connection page
    QGroupBox *GroupBox5, *GroupBox1;
    QComboBox *cbComPort, *cbComRate, *cbModel;
    QLineEdit *edClock_id;
    UpDown *udClock_id;
    QLabel *stModel;
    QPushButton *btnConnect, *btnDisConnect, *btnExit, *Button1, *Button3;

    // ---- Card-issuing page
    QGroupBox *GroupBox3 = nullptr, *GroupBox2 = nullptr, *GroupBox4 = nullptr, *gbGroupCheck = nullptr;
    QComboBox *cbCardType = nullptr, *cbSector = nullptr, *cbPassword = nullptr, *cbCardStyle = nullptr,
              *cbGroupStation = nullptr;
    QLineEdit *edDevicePwd = nullptr, *edICCardPwdA = nullptr, *edICCardPwdB = nullptr;
    QLineEdit *meCardNo = nullptr, *meName = nullptr, *meMoney = nullptr, *edTimes = nullptr, *edOverPwd = nullptr,
              *edGroupId = nullptr;
    QLabel *lbMoney = nullptr, *lbTimes = nullptr, *lbOverPwd = nullptr;
    QCheckBox *cbGroupCheck = nullptr;
    QPushButton *btnReadInfo = nullptr, *btnWriteInfo = nullptr, *btnICSerialNo = nullptr;

    // ---- Sector page
    QGroupBox *GroupBox6 = nullptr, *GroupBox7 = nullptr;
    QLineEdit *edSectNo = nullptr;
    UpDown *udSectNo = nullptr;
    QLineEdit *edSect0 = nullptr, *edSect1 = nullptr, *edSect2 = nullptr, *edSect3 = nullptr;
    QPushButton *btnSectRead = nullptr, *btnSectWrite = nullptr;
    QPushButton *btnCardInfoClear = nullptr, *btnClearSect = nullptr, *btnClearCard = nullptr, *btnSetSectPwd = nullptr,
                *btnSetCardPwd = nullptr;

    // ---- Batch page
    QWidget *Panel1 = nullptr;
    QLineEdit *edListFile = nullptr;
    QToolButton *sbSelFile = nullptr;
    QPushButton *btnReadFile = nullptr;
    QGroupBox *gbCardList = nullptr, *GroupBox8 = nullptr;
    CardListView *lvCardList = nullptr;
    QComboBox *cbCardStyleB = nullptr;
    QLineEdit *edBCardPwdA = nullptr, *edBCardPwdB = nullptr, *edBrushSpace = nullptr, *edOverTime = nullptr,
              *edBatGroup = nullptr;
    QPushButton *btnStartWriteCard = nullptr;
    // The record of cards written: where it is, and whether each batch card's serial goes in it.
    QCheckBox *cbRecordSerial = nullptr;
    QLabel *lbRecordFile = nullptr;
    // The status panel's word on the last card, sector or batch action, and the connection.
    QLabel *lbBatchSummary;
    QLabel *lbConnection;
    void ShowOutcome(const QString &text);
    // The connection as the session has it: port, baud rate, machine number and model.
    void ShowConnection();

    // ---- ActionList1
    QAction *actConnect, *actDisConnect, *actSetBaudRate, *actSetManagerCard, *actSetDevicePwd, *actExit;
    // The serial-port map for the maker's Windows library (Linux only).
    QAction *actPortMap = nullptr;
    QAction *actReadCardInfo, *actWriteCardInfo;
    QAction *actCardInfoClear, *actClearSect, *actSetSectPwd, *actClearCard, *actSetCardPwd;
    QAction *actSectRead, *actSectWrite;
    QAction *actChooseFile, *actStartWriteCard;
    QList<QAction *> ActionList1;
    // Outside ActionList1: opens the folder of the record of cards written.
    QAction *actOpenRecordFolder;
    // The whole-card window, from the sector page's menu and its button (WholeCard.h).
    QAction *actWholeCard;
    QPushButton *btnWholeCard = nullptr;
    TfrmWholeCard *frmWholeCard = nullptr;
    void actWholeCardExecute();
    // The record of device calls, from the connection menu.
    QAction *actDeviceCalls;
    TfrmDeviceCalls *frmDeviceCalls = nullptr;
    void actDeviceCallsExecute();

    // Runs an action's handler only while the action is enabled, as the buttons and menu do.
    static void Execute(QAction *action);
    // Runs a handler that may call the device, here or in another window: an error is shown,
    // and when the host of the maker's library has failed, the window is left disconnected.
    // The action's boxes belong to `owner` (this window when null), whichever window is active.
    void RunDeviceAction(const std::function<void()> &handler, QWidget *owner = nullptr) noexcept;

    // ---- Lifecycle (Main.cpp)
    void FormCreate();
    void FormClose();
    void FormDestroy();
    void actExitExecute();
    void PageControl1Change();
    bool udClock_idChangingEx(int newValue);
    void edClock_idExit();
    int32_t MachineNumber() const;
    void cbComPortExit();
    void cbComRateExit();
    static void SetControlsEnabled(QWidget *container, bool enabled);
    void LoadModelList(const QString &fileName);

    // ---- Connection and maintenance (MainConnection.cpp)
    void RequireConnection();
    void actConnectExecute();
    void actDisConnectExecute();
    void actSetBaudRateExecute();
    void actSetManagerCardExecute();
    void actSetDevicePwdExecute();
    void actPortMapExecute();
    // The port list's items: "COM3", or "COM3 → /dev/ttyUSB0" where the port is mapped.
    void UpdatePortItems();

    // ---- Sectors (MainSectors.cpp)
    void cbCardTypeChange();
    int32_t GetBlockCode() const;
    void RestoreBlockSelection(int32_t blockCode);
    int32_t KeyBlockCode() const;
    void cbSectorExit();
    void edSectNoExit();
    int SectorNumber();
    void udSectNoClick();
    bool WriteSectorTrailer(const QString &keyA, const QString &keyB, int32_t code);
    void actSectReadExecute();
    void actSectWriteExecute();
    void CheckBlockText(QLineEdit *field);
    void actCardInfoClearExecute();
    void actClearSectExecute();
    void actClearCardExecute();
    bool ClearDataBlock(int sector, int block, bool &anyCleared);
    void actSetSectPwdExecute();
    void actSetCardPwdExecute();

    // ---- Card issuing (MainCards.cpp)
    void cbCardStyleChange();
    void cbCardStyleBChange();
    void meMoneyExit();
    void edTimesExit();
    void cbGroupCheckClick();
    bool ConfirmKeyRewrite(const QString &keyA, const QString &keyB);
    // Card number and name are the 8-bit texts for the device (the name already GB2312).
    bool WriteCardData(const QByteArray &cardNo, const QByteArray &name, int32_t money, int32_t times, int32_t groupPos,
                       int32_t groupId, int32_t style);
    bool WriteBatchCardData(const QByteArray &cardNo, const QByteArray &name, int32_t money, int32_t times,
                            int32_t groupPos, int32_t groupId, int32_t style);
    void actWriteCardInfoExecute();
    void actReadCardInfoExecute();
    void btnICSerialNoClick();

    // ---- Settings (MainSettings.cpp)
    void ReadSettings();
    void WriteSettings();

    // ---- Card list and batch run (MainBatch.cpp)
    void CreateCardList();
    void btnReadFileClick();
    void actChooseFileExecute();
    void lvCardListChange();
    void lvCardListColumnClick(int column);
    void actStartWriteCardExecute();
    // The serial of the card on the reader, waited for as long as the run's time-out.
    std::optional<int64_t> WaitForCardSerial();
    // The rows from startRow checked with the run's rules, and the run's keys when they cannot be
    // written (`keys`: then the run cannot start); false when the operator stops.
    bool ConfirmBatchList(int startRow, int styleItem, const std::optional<BatchCheck::Finding> &keys);

    // ---- Record of cards written (MainRecord.cpp)
    QString RecordFilePath() const;
    void ShowRecordFile();
    void actOpenRecordFolderExecute();
    // The fields of a record line that come from the session and the clock.
    CardRecordLine RecordLine(const char *action, int styleItem, const QComboBox *styles) const;
    // Appends the line while `recording`. When the file cannot take it, the operator is asked
    // once whether to go on without a record: recording ends, and the answer is returned.
    bool RecordCard(const CardRecordLine &line, bool &recording);

  protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

  private:
    void buildWindow();
    // The page widgets of the hidden pages are made with the window, their contents here.
    void buildHiddenPages();
    // What start-up gives the hidden pages' fields once they are built after it.
    void finishHiddenPages();
    void ReadPageSettings();
    void showCardListInView();
    bool pagesBuilt_ = false;
    bool pagesAfterPaint_ = false;
    // The card list was read at start-up without a failure (the batch page shows its count).
    bool cardListReadAtStart_ = false;
    int32_t storedBlock_ = 2;
    void buildActions();
    void buildMenu();
    void buildConnectionPage();
    void buildSingleSectorPage();
    void buildMultiSectorsPage();
    void buildBatchPage();
    // OnExit: the handler runs when the field loses the focus to another control of the window.
    void onExit(QWidget *field, void (TfrmMain::*handler)());
    QHash<QObject *, void (TfrmMain::*)()> exitHandlers_;
    bool inExitHandler_ = false;
    bool settingsReadOk_ = false;

  public:
    // ---- State owned by the subject files (each declares its own here)
    // Card list (MainBatch.cpp)
    // The card-list file, read on a worker thread from the start of the constructor until
    // btnReadFileClick takes it at the end of FormCreate.
    std::unique_ptr<CardListPreload> CardListPreload_;
    std::shared_ptr<CardList> CardList_;
    bool Closing_ = false; // the window is being destroyed: a dead host is no news then
    CardListModel *CardListModel_ = nullptr;
    // Record of cards written (MainRecord.cpp): kept open from one card to the next.
    std::unique_ptr<CardRecordFile> RecordFile_;
    // Batch run: values taken once per run and read by WriteBatchCardData.
    bool BatchKeyRewrite = false;
    int32_t BatchKeyBlockCode = 0;
    int32_t BatchTimeOut = 0;
    // Single write: values of the running action read by WriteCardData.
    bool KeyRewrite = false;
    int32_t KeyBlock = 0;
    // Single writes and the record, for one connection: false once the record could not be
    // written and the operator chose to go on without it; SingleIssuingStopped once he did not.
    bool SingleRecording = true;
    bool SingleIssuingStopped = false;
};

extern TfrmMain *frmMain;
