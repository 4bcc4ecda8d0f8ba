#include "app/Main.h"
#include "app/DeviceCallWindow.h"
#include "app/WholeCard.h"
#include "app/FieldText.h"

#ifndef _WIN32
#include "app/BridgeText.h"
#include "device/wine/BridgeLibrary.h"
#endif

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "widgets/CardListView.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/InstalledFonts.h"
#include "widgets/Hints.h"
#include "widgets/KeyFilters.h"
#include "platform/Messages.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "batch/CardListModel.h"
#include "batch/CardListPreload.h"
#include "batch/CardRecord.h"
#include "cards/CodePage.h"
#include "cards/TextEncoding.h"

using namespace TL_Consts;

// The window made last. The constructor sets it and FormDestroy resets it to null, but just when
// it still points at the window being destroyed, so an older window cannot wipe out the pointer to
// a newer one.
TfrmMain *frmMain = nullptr;

namespace {

QString U(const char *s)
{
    // The text constants are taken as UTF-8, so their characters outside ASCII come through
    // intact.
    return QString::fromUtf8(s);
}

// A page control of one fixed size. A tab widget's preferred size is the largest of its pages',
// which measures every text on every page; with the size fixed that answer is never used, and
// the pages not shown yet are left to be measured when they are. The same goes for the stack
// that holds the pages: the tab widget places it, but one shown before that sizes itself to
// its largest page, so it gets a size at once.
class FixedTabWidget : public QTabWidget {
  public:
    FixedTabWidget(QSize size, QWidget *parent) : QTabWidget(parent), size_(size)
    {
        setFixedSize(size);
        // The base constructor has already created the inner stack, so the search finds it here.
        if (auto *stack = findChild<QStackedWidget *>())
            stack->resize(size);
    }
    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

  private:
    QSize size_;
};

// Buttons that carry an action take caption and enabled state from it and run it when clicked.
QPushButton *actionButton(QWidget *parent, const char *name, QAction *action)
{
    // The action is the single source of caption and enabled state. Code that wants to grey such a
    // button must disable the action, because a state set on the button itself is overwritten at
    // the action's next change.
    auto *b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    auto sync = [b, action] {
        b->setText(action->text());
        b->setEnabled(action->isEnabled());
        // The mnemonic mark is dropped for screen readers: "&Read" is announced as "Read".
        b->setAccessibleName(QString(action->text()).remove(QLatin1Char('&')));
    };
    // Run once by hand, since the changed signal reports later changes and not the state the
    // action has now. The button is the receiver of that connection, so it ends when the button is
    // destroyed.
    sync();
    QObject::connect(action, &QAction::changed, b, sync);
    QObject::connect(b, &QPushButton::clicked, action, [action] { TfrmMain::Execute(action); });
    return b;
}

QLabel *label(QWidget *parent, const char *text, QWidget *buddy = nullptr)
{
    // With a buddy given, the label's mnemonic moves the focus to that field and the label's text
    // becomes the field's accessible name. Without one, the label is plain text and the caller
    // names the field itself.
    auto *l = new QLabel(U(text), parent);
    if (buddy) {
        l->setBuddy(buddy);
        buddy->setAccessibleName(U(text));
    }
    return l;
}

QLineEdit *edit(QWidget *parent, const char *name, int maxLength = 0, const QString &text = QString())
{
    // A maxLength of 0 leaves Qt's own default limit in place. The limit is set before the text,
    // so the initial text is subject to it too.
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    e->setText(text);
    return e;
}

QLineEdit *passwordEdit(QWidget *parent, const char *name)
{
    // A key field takes at most 12 typed characters and starts with the default key, so it is not
    // empty before the settings are read.
    auto *e = edit(parent, name, 12, U(sDefaultKey));
    e->setEchoMode(QLineEdit::Password);
    // Keys show one "*" per character, whatever the style's own password glyph.
    e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return e;
}

QComboBox *dropDown(QWidget *parent, const char *name, const QStringList &items = {})
{
    // Without items the box stays empty and has no current entry. cbComPort is made that way and
    // gets its entries in FormCreate.
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    if (!items.isEmpty())
        c->setCurrentIndex(0);
    return c;
}

QGroupBox *group(QWidget *parent, const char *name, const char *title)
{
    auto *g = new QGroupBox(U(title), parent);
    g->setObjectName(QString::fromLatin1(name));
    return g;
}

// The window's face: the classic Song face, or where the system lacks it the first installed
// face of those that stand in for it. Naming the stand-in directly spares every text the search
// through the missing face's fallbacks.
QString windowFontFamily()
{
    // Named as the font configuration names the face: Qt's list of substitutes holds the names in
    // lower case, and a face named otherwise than in its fallbacks is loaded once for each name.
    const QString family = U(sFontName);
    QString installed = InstalledFamilyName(family);
    const QStringList standIns = QFont::substitutes(family);
    for (auto s = standIns.begin(); installed.isEmpty() && s != standIns.end(); ++s)
        installed = InstalledFamilyName(*s);
    return installed.isEmpty() ? family : installed;
}

// The model panel, in the window's face at 15 pixels. Empty, as it is until the first connect, it
// asks for no more room than its frame and margins: measuring no text would load the 15-pixel
// face at start-up for nothing, and the rows the panel spans are taller than one line anyway.
class ModelPanel : public QLabel {
  public:
    using QLabel::QLabel;
    QSize sizeHint() const override { return text().isEmpty() ? emptySize() : QLabel::sizeHint(); }
    QSize minimumSizeHint() const override { return text().isEmpty() ? emptySize() : QLabel::minimumSizeHint(); }

  private:
    QSize emptySize() const
    {
        const QMargins m = contentsMargins();
        return QSize(m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin());
    }
};

// The window's own face at another pixel size.
QFont pixelFont(const QWidget *window, int px, bool bold = false)
{
    // Works on a copy, so the window's font is unchanged. The window's font must have been set
    // before this is called, which is why the constructor calls setFont ahead of buildWindow.
    QFont f = window->font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

} // namespace

TfrmMain::TfrmMain(DeviceLibrary &lib, SettingsFile *settings, bool simulated, QWidget *parent, HiddenPages hiddenPages)
    : QMainWindow(parent), CallRecorder(std::make_unique<DeviceCallRecorder>(lib, settings)),
      Lib(CallRecorder->library()), Settings(settings), pagesAfterPaint_(hiddenPages == HiddenPages::AfterFirstPaint)
{
    // The card list is read, decoded and sorted while the window is built; FormCreate takes it.
    CardListPreload_ = std::make_unique<CardListPreload>();
    CardListPreload_->start(U(sDefaultListFile));
    frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(U(sDesignCaption));
    QFont font(windowFontFamily());
    font.setPixelSize(12);
    setFont(font);
    buildActions();
    buildWindow();
    buildMenu();
    if (simulated) {
        lbDevice->setText(U(sSimulatorPanel));
#ifndef _WIN32
        // The simulated issuer has no serial port: a map would change nothing.
        actPortMap->setEnabled(false);
        actPortMap->setText(U(sMenuPortMapSimulated));
        actPortMap->setStatusTip(U(sPortMapNotForSimulator));
        actPortMap->setToolTip(U(sPortMapNotForSimulator));
#endif
    }
#ifndef _WIN32
    // Making the Wine prefix at the first call takes seconds: the status panel says so meanwhile.
    if (auto *bridge = dynamic_cast<BridgeLibrary *>(&CallRecorder->backend())) {
        bridge->host().setPrefixNotice([this, saved = QString()](bool creating) mutable {
            if (creating) {
                saved = lbDevice->text();
                lbDevice->setText(U(sWinePrefixCreating));
            } else {
                lbDevice->setText(saved);
            }
            lbDevice->repaint();
        });
    }
#endif
    FormCreate();
}

TfrmMain::~TfrmMain()
{
#ifndef _WIN32
    if (auto *bridge = dynamic_cast<BridgeLibrary *>(&CallRecorder->backend()))
        bridge->host().setPrefixNotice(nullptr);
#endif
    FormDestroy();
    // Its table reads the record, which goes with the window's members, before the children go.
    delete frmDeviceCalls;
}

void TfrmMain::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    // The window is on the screen: the pages it does not show are built next, while the
    // operator looks at the first one.
    if (pagesAfterPaint_) {
        pagesAfterPaint_ = false;
        QTimer::singleShot(0, this, [this] { EnsurePages(); });
    }
}

void TfrmMain::EnsurePages()
{
    if (pagesBuilt_)
        return;
    pagesAfterPaint_ = false;
    buildHiddenPages();
    // A page on the screen already shows what was added to it, before its next paint.
    for (QWidget *page : {tsSingleSector, tsMultiSectors, tsBatchMakeCard}) {
        if (!page->isVisible())
            continue;
        for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (!w->testAttribute(Qt::WA_WState_ExplicitShowHide))
                w->show();
        }
    }
    finishHiddenPages();
}

void TfrmMain::finishHiddenPages()
{
    // The steps of FormCreate that fill these pages, in its order; what could fail there was
    // reported at start-up.
    RunGuarded([this] { cbCardTypeChange(); });
    RunGuarded([this] { ReadPageSettings(); });
    if (CardListModel_)
        showCardListInView();
    if (cardListReadAtStart_) {
        lvCardListChange();
        btnStartWriteCard->setEnabled(!CardList_->isEmpty());
    }
    ShowRecordFile();
}

void TfrmMain::Execute(QAction *action)
{
    // A null or disabled action is silently passed over. FormDestroy relies on this: it runs
    // actDisConnect without asking whether there is a connection, since that action is disabled
    // when there is none.
    if (action && action->isEnabled())
        action->trigger();
}

void TfrmMain::RunDeviceAction(const std::function<void()> &handler, QWidget *owner) noexcept
{
    // The action waits for its boxes' answers: they belong to its window, even while the
    // simulated reader's window is the active one.
    const BoxOwnerScope boxes(owner ? owner : this);
    RunGuarded([&] {
        // However the action ended, the panel shows the connection that is left.
        ScopeGuard connection([this] { ShowConnection(); });
#ifndef _WIN32
        try {
            handler();
        } catch (const BridgeFailure &e) {
            // The host of the maker's library has ended, and the port with it: the window shows
            // no connection, and the next connect starts a fresh host.
            DeviceSession.clear();
            stModel->clear();
            actConnect->setEnabled(true);
            actDisConnect->setEnabled(false);
            // On the way out the operator is not asked to connect again.
            if (Closing_)
                return;
            throw UserError(BridgeFailureText(e));
        }
#else
        handler();
#endif
    });
}

void TfrmMain::ShowOutcome(const QString &text)
{
    lbBatchSummary->setText(text);
    lbBatchSummary->repaint();
}

void TfrmMain::ShowConnection()
{
    const TDeviceSession &s = DeviceSession;
    const QString text = !IsValidHandle(s.Handle)
                             ? U(sStatusDisconnected)
                             : U(sStatusConnectedFmt)
                                   .arg(Format(sComPortFmt, s.Port), QString::number(s.BaudRate),
                                        QString::asprintf("%02X", unsigned(s.ClockId)), stModel->text().trimmed());
    lbConnection->setText(text);
    lbConnection->setToolTip(text);
}

void TfrmMain::buildActions()
{
    struct Def {
        QAction **slot;
        const char *name, *category, *caption;
        void (TfrmMain::*handler)();
    };
    const Def defs[] = {
        {&actConnect, "actConnect", sCatConnection, sActConnect, &TfrmMain::actConnectExecute},
        {&actDisConnect, "actDisConnect", sCatConnection, sActDisConnect, &TfrmMain::actDisConnectExecute},
        {&actSetBaudRate, "actSetBaudRate", sCatConnection, sActSetBaudRate, &TfrmMain::actSetBaudRateExecute},
        {&actSetManagerCard, "actSetManagerCard", sCatConnection, sActSetManagerCard,
         &TfrmMain::actSetManagerCardExecute},
        {&actSetDevicePwd, "actSetDevicePwd", sCatConnection, sActSetDevicePwd, &TfrmMain::actSetDevicePwdExecute},
        {&actExit, "actExit", sCatConnection, sActExit, &TfrmMain::actExitExecute},
        {&actReadCardInfo, "actReadCardInfo", sCatCardInfo, sActReadCardInfo, &TfrmMain::actReadCardInfoExecute},
        {&actWriteCardInfo, "actWriteCardInfo", sCatCardInfo, sActWriteCardInfo, &TfrmMain::actWriteCardInfoExecute},
        {&actCardInfoClear, "actCardInfoClear", sCatSector, sActCardInfoClear, &TfrmMain::actCardInfoClearExecute},
        {&actClearSect, "actClearSect", sCatSector, sActClearSect, &TfrmMain::actClearSectExecute},
        {&actSetSectPwd, "actSetSectPwd", sCatSector, sActSetSectPwd, &TfrmMain::actSetSectPwdExecute},
        {&actClearCard, "actClearCard", sCatSector, sActClearCard, &TfrmMain::actClearCardExecute},
        {&actSetCardPwd, "actSetCardPwd", sCatSector, sActSetCardPwd, &TfrmMain::actSetCardPwdExecute},
        {&actSectRead, "actSectRead", sCatSector, sActSectRead, &TfrmMain::actSectReadExecute},
        {&actSectWrite, "actSectWrite", sCatSector, sActSectWrite, &TfrmMain::actSectWriteExecute},
        {&actChooseFile, "actChooseFile", sCatBatch, sActChooseFile, &TfrmMain::actChooseFileExecute},
        {&actStartWriteCard, "actStartWriteCard", sCatBatch, sActStartWriteCard, &TfrmMain::actStartWriteCardExecute},
    };
    for (const Def &d : defs) {
        auto *a = new QAction(U(d.caption), this);
        a->setObjectName(QString::fromLatin1(d.name));
        a->setProperty("category", U(d.category));
        auto handler = d.handler;
        connect(a, &QAction::triggered, this, [this, handler] {
            // Handlers read the hidden pages' fields; the disconnect on the way out does not.
            if (!Closing_)
                EnsurePages();
            RunDeviceAction([&] { (this->*handler)(); });
        });
        *d.slot = a;
        ActionList1.append(a);
    }
    actDisConnect->setEnabled(false);
#ifndef _WIN32
    actPortMap = new QAction(U(sMenuPortMap), this);
    actPortMap->setObjectName(QStringLiteral("actPortMap"));
    actPortMap->setProperty("category", U(sCatConnection));
    connect(actPortMap, &QAction::triggered, this, [this] { RunGuarded([this] { actPortMapExecute(); }); });
#endif
    actDeviceCalls = new QAction(U(sMenuDeviceCalls), this);
    actDeviceCalls->setObjectName(QStringLiteral("actDeviceCalls"));
    actDeviceCalls->setProperty("category", U(sCatConnection));
    connect(actDeviceCalls, &QAction::triggered, this, [this] { RunGuarded([this] { actDeviceCallsExecute(); }); });

    actOpenRecordFolder = new QAction(U(sActOpenRecordFolder), this);
    actOpenRecordFolder->setObjectName(QStringLiteral("actOpenRecordFolder"));
    actOpenRecordFolder->setProperty("category", U(sCatBatch));
    connect(actOpenRecordFolder, &QAction::triggered, this,
            [this] { RunGuarded([this] { actOpenRecordFolderExecute(); }); });

    // Not one of the page's own actions: it opens a window of its own.
    actWholeCard = new QAction(U(sWholeCard), this);
    actWholeCard->setObjectName(QStringLiteral("actWholeCard"));
    actWholeCard->setProperty("category", U(sCatSector));
    connect(actWholeCard, &QAction::triggered, this, [this] {
        EnsurePages();
        RunGuarded([this] { actWholeCardExecute(); });
    });
}

void TfrmMain::actWholeCardExecute()
{
    // The window is created at the first call and brought back by later ones. Since show does
    // nothing for a window that is already visible, raise and activateWindow are needed to bring
    // it forward from behind this one.
    if (!frmWholeCard)
        frmWholeCard = new TfrmWholeCard(*this);
    frmWholeCard->show();
    frmWholeCard->raise();
    frmWholeCard->activateWindow();
}

void TfrmMain::actDeviceCallsExecute()
{
    if (!frmDeviceCalls)
        frmDeviceCalls = new TfrmDeviceCalls(*CallRecorder, this);
    frmDeviceCalls->show();
    frmDeviceCalls->raise();
    frmDeviceCalls->activateWindow();
}

void TfrmMain::buildMenu()
{
    mnConnection = menuBar()->addMenu(U(sCatConnection));
    mnConnection->addActions({actConnect, actDisConnect});
    mnConnection->addSeparator();
    mnConnection->addActions({actSetBaudRate, actSetManagerCard, actSetDevicePwd});
    if (actPortMap)
        mnConnection->addAction(actPortMap);
    mnConnection->addAction(actDeviceCalls);
    mnConnection->addSeparator();
    mnConnection->addAction(actExit);
    mnCardInfo = menuBar()->addMenu(U(sPageSingleSector));
    mnCardInfo->addActions({actReadCardInfo, actWriteCardInfo});
    mnSectors = menuBar()->addMenu(U(sPageMultiSectors));
    mnSectors->addActions({actSectRead, actSectWrite});
    mnSectors->addSeparator();
    mnSectors->addActions({actCardInfoClear, actClearSect, actClearCard});
    mnSectors->addSeparator();
    mnSectors->addActions({actSetSectPwd, actSetCardPwd});
    mnSectors->addSeparator();
    mnSectors->addAction(actWholeCard);
    mnBatch = menuBar()->addMenu(U(sPageBatch));
    mnBatch->addActions({actChooseFile, actStartWriteCard});
    mnBatch->addSeparator();
    mnBatch->addAction(actOpenRecordFolder);
    menuBar()->setObjectName(QStringLiteral("mnMain"));
}

void TfrmMain::buildWindow()
{
    auto *central = new QWidget(this);
    central->setFixedSize(678, 501);
    setCentralWidget(central);
    auto *v = new QVBoxLayout(central);
    v->setContentsMargins(6, 6, 7, 6);
    v->setSpacing(6);

    PageControl1 = new FixedTabWidget(QSize(665, 449), central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    v->addWidget(PageControl1);

    Panel2 = new QWidget(central);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedSize(665, 33);
    Panel2->setAccessibleName(U(sStatusPanelName));
    auto *p = new QHBoxLayout(Panel2);
    p->setContentsMargins(8, 0, 8, 0);
    PB = new QProgressBar(Panel2);
    PB->setObjectName(QStringLiteral("PB"));
    PB->setFixedSize(649 - 110, 16);
    PB->setTextVisible(false);
    PB->setAccessibleName(U(sProgressName));
    PB->setRange(0, 100);
    PB->setValue(0);
    PB->hide();
    lbDevice = new QLabel(Panel2);
    lbDevice->setObjectName(QStringLiteral("lbDevice"));
    lbBatchSummary = new QLabel(Panel2);
    lbBatchSummary->setObjectName(QStringLiteral("lbBatchSummary"));
    lbConnection = new QLabel(Panel2);
    lbConnection->setObjectName(QStringLiteral("lbConnection"));
    lbConnection->setText(U(sStatusDisconnected));
    // While the progress bar takes the panel, the connection gives way to it.
    lbConnection->setMinimumWidth(1);
    p->addWidget(PB);
    p->addWidget(lbBatchSummary);
    p->addStretch(1);
    p->addWidget(lbConnection);
    p->addWidget(lbDevice);
    v->addWidget(Panel2);

    buildConnectionPage();
    const auto page = [this](QWidget *&widget, const char *name, const char *caption) {
        widget = new QWidget;
        widget->setObjectName(QString::fromLatin1(name));
        PageControl1->addTab(widget, U(caption));
    };
    page(tsSingleSector, "tsSingleSector", sPageSingleSector);
    page(tsMultiSectors, "tsMultiSectors", sPageMultiSectors);
    page(tsBatchMakeCard, "tsBatchMakeCard", sPageBatch);
    if (!pagesAfterPaint_)
        buildHiddenPages();
    PageControl1->setCurrentIndex(0);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { RunGuarded([this] { PageControl1Change(); }); });

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmMain::buildHiddenPages()
{
    pagesBuilt_ = true;
    buildSingleSectorPage();
    buildMultiSectorsPage();
    buildBatchPage();
}

void TfrmMain::buildConnectionPage()
{
    tsConnection = new QWidget;
    tsConnection->setObjectName(QStringLiteral("tsConnection"));
    PageControl1->addTab(tsConnection, U(sPageConnection));
    auto *v = new QVBoxLayout(tsConnection);

    GroupBox5 = group(tsConnection, "GroupBox5", sGroupConnect);
    auto *g = new QGridLayout(GroupBox5);
    cbComPort = dropDown(GroupBox5, "cbComPort");
    cbComRate = dropDown(GroupBox5, "cbComRate", {"9600", "19200", "38400", "57600"});
    cbModel = dropDown(GroupBox5, "cbModel", {U(sModelAuto)});
    edClock_id = edit(GroupBox5, "edClock_id", 2, QStringLiteral("01"));
    udClock_id = new UpDown(GroupBox5);
    udClock_id->setObjectName(QStringLiteral("udClock_id"));
    udClock_id->setRange(0, 255);
    udClock_id->setPosition(1);
    udClock_id->changing = [this](int v) { return udClock_idChangingEx(v); };
    udClock_id->setAccessibleName(U(sLblClockId));
    stModel = new ModelPanel(GroupBox5);
    stModel->setObjectName(QStringLiteral("stModel"));
    stModel->setFrameShape(QFrame::Panel);
    stModel->setFrameShadow(QFrame::Sunken);
    stModel->setFont(pixelFont(this, 15));
    stModel->setStyleSheet(QStringLiteral("color: blue;"));
    stModel->setMinimumWidth(200);
    g->addWidget(label(GroupBox5, sLblComPort, cbComPort), 0, 0);
    g->addWidget(cbComPort, 0, 1);
    g->addWidget(label(GroupBox5, sLblComRate, cbComRate), 1, 0);
    g->addWidget(cbComRate, 1, 1);
    g->addWidget(label(GroupBox5, sLblModel, cbModel), 2, 0);
    g->addWidget(cbModel, 2, 1);
    auto *idRow = new QHBoxLayout;
    idRow->setSpacing(0);
    idRow->addWidget(edClock_id);
    idRow->addWidget(udClock_id);
    idRow->addStretch(1);
    edClock_id->setFixedWidth(40);
    g->addWidget(label(GroupBox5, sLblClockId, edClock_id), 3, 0);
    g->addLayout(idRow, 3, 1);
    g->addWidget(stModel, 0, 2, 2, 2);
    btnConnect = actionButton(GroupBox5, "btnConnect", actConnect);
    btnDisConnect = actionButton(GroupBox5, "btnDisConnect", actDisConnect);
    btnExit = actionButton(GroupBox5, "btnExit", actExit);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnConnect);
    buttons->addWidget(btnDisConnect);
    buttons->addWidget(btnExit);
    g->addLayout(buttons, 3, 2, 1, 2);
    g->setColumnStretch(2, 1);
    v->addWidget(GroupBox5);

    GroupBox1 = group(tsConnection, "GroupBox1", sGroupCommon);
    auto *h = new QHBoxLayout(GroupBox1);
    Button1 = actionButton(GroupBox1, "Button1", actSetBaudRate);
    Button3 = actionButton(GroupBox1, "Button3", actSetDevicePwd);
    h->addWidget(Button1);
    h->addWidget(Button3);
    h->addStretch(1);
    v->addWidget(GroupBox1);
    v->addStretch(1);

    setTabOrder(cbComPort, cbComRate);
    setTabOrder(cbComRate, cbModel);
    setTabOrder(cbModel, edClock_id);
    setTabOrder(edClock_id, btnConnect);
    setTabOrder(btnConnect, btnDisConnect);
    setTabOrder(btnDisConnect, btnExit);
    setTabOrder(btnExit, Button1);
    setTabOrder(Button1, Button3);

    (new HexKeyFilter)->attachTo(edClock_id);
    onExit(edClock_id, &TfrmMain::edClock_idExit);
    onExit(cbComPort, &TfrmMain::cbComPortExit);
    onExit(cbComRate, &TfrmMain::cbComRateExit);
}

void TfrmMain::buildSingleSectorPage()
{
    auto *v = new QVBoxLayout(tsSingleSector);
    auto *top = new QHBoxLayout;

    GroupBox3 = group(tsSingleSector, "GroupBox3", sGroupSectorChoice);
    auto *g3 = new QGridLayout(GroupBox3);
    cbCardType = dropDown(GroupBox3, "cbCardType", {U(sCardTypeS50), U(sCardTypeLine)});
    cbSector = dropDown(GroupBox3, "cbSector");
    cbPassword = dropDown(GroupBox3, "cbPassword", {U(sPasswordA), U(sPasswordB)});
    g3->addWidget(label(GroupBox3, sLblCardType, cbCardType), 0, 0);
    g3->addWidget(cbCardType, 0, 1);
    g3->addWidget(label(GroupBox3, sLblSector, cbSector), 1, 0);
    g3->addWidget(cbSector, 1, 1);
    g3->addWidget(label(GroupBox3, sLblPassword, cbPassword), 2, 0);
    g3->addWidget(cbPassword, 2, 1);
    top->addWidget(GroupBox3, 1);

    GroupBox2 = group(tsSingleSector, "GroupBox2", sGroupKeys);
    auto *g2 = new QGridLayout(GroupBox2);
    edDevicePwd = passwordEdit(GroupBox2, "edDevicePwd");
    edICCardPwdA = passwordEdit(GroupBox2, "edICCardPwdA");
    edICCardPwdB = passwordEdit(GroupBox2, "edICCardPwdB");
    g2->addWidget(label(GroupBox2, sLblDevicePwd, edDevicePwd), 0, 0);
    g2->addWidget(edDevicePwd, 0, 1);
    g2->addWidget(label(GroupBox2, sLblCardPwdA, edICCardPwdA), 1, 0);
    g2->addWidget(edICCardPwdA, 1, 1);
    g2->addWidget(label(GroupBox2, sLblCardPwdB, edICCardPwdB), 2, 0);
    g2->addWidget(edICCardPwdB, 2, 1);
    top->addWidget(GroupBox2, 1);
    v->addLayout(top);

    GroupBox4 = group(tsSingleSector, "GroupBox4", sGroupSingleCard);
    auto *h4 = new QHBoxLayout(GroupBox4);
    auto *g4 = new QGridLayout;
    cbCardStyle = dropDown(GroupBox4, "cbCardStyle", {U(sStyleStandard), U(sStyleLong), U(sStyleNewPos)});
    meCardNo = edit(GroupBox4, "meCardNo", 16);
    meName = edit(GroupBox4, "meName", 8);
    meMoney = edit(GroupBox4, "meMoney", 8, QStringLiteral("0"));
    edTimes = edit(GroupBox4, "edTimes", 0, QStringLiteral("0"));
    edOverPwd = edit(GroupBox4, "edOverPwd", 6);
    lbMoney = label(GroupBox4, sLblMoney, meMoney);
    lbMoney->setObjectName(QStringLiteral("lbMoney"));
    lbTimes = label(GroupBox4, sLblTimes, edTimes);
    lbTimes->setObjectName(QStringLiteral("lbTimes"));
    lbOverPwd = label(GroupBox4, sLblOverPwd, edOverPwd);
    lbOverPwd->setObjectName(QStringLiteral("lbOverPwd"));
    g4->addWidget(label(GroupBox4, sLblCardStyle, cbCardStyle), 0, 0);
    g4->addWidget(cbCardStyle, 0, 1);
    g4->addWidget(label(GroupBox4, sLblCardNo, meCardNo), 1, 0);
    g4->addWidget(meCardNo, 1, 1);
    g4->addWidget(label(GroupBox4, sLblName, meName), 2, 0);
    g4->addWidget(meName, 2, 1);
    g4->addWidget(lbMoney, 3, 0);
    g4->addWidget(meMoney, 3, 1);
    g4->addWidget(lbTimes, 4, 0);
    g4->addWidget(edTimes, 4, 1);
    g4->addWidget(lbOverPwd, 5, 0);
    g4->addWidget(edOverPwd, 5, 1);
    edOverPwd->hide();
    lbOverPwd->hide();
    h4->addLayout(g4, 1);

    auto *right = new QVBoxLayout;
    cbGroupCheck = new QCheckBox(GroupBox4);
    cbGroupCheck->setObjectName(QStringLiteral("cbGroupCheck"));
    // The box sits on the group's frame, over the blanks that start the group's caption.
    cbGroupCheck->setAccessibleName(U(sGroupGroupCheck).trimmed());
    gbGroupCheck = group(GroupBox4, "gbGroupCheck", sGroupGroupCheck);
    auto *gg = new QGridLayout(gbGroupCheck);
    QStringList stations;
    for (int i = 0; i <= 15; ++i)
        stations << Format(sGroupStationFmt, i);
    stations << U(sGroupStationMany);
    cbGroupStation = dropDown(gbGroupCheck, "cbGroupStation", stations);
    cbGroupStation->setCurrentIndex(6);
    edGroupId = edit(gbGroupCheck, "edGroupId");
    gg->addWidget(label(gbGroupCheck, sLblGroupStation, cbGroupStation), 0, 0);
    gg->addWidget(cbGroupStation, 0, 1);
    gg->addWidget(label(gbGroupCheck, sLblGroupId, edGroupId), 1, 0);
    gg->addWidget(edGroupId, 1, 1);
    SetControlsEnabled(gbGroupCheck, false);
    right->addWidget(gbGroupCheck);
    gbGroupCheck->installEventFilter(this);
    auto *buttons = new QHBoxLayout;
    btnReadInfo = actionButton(GroupBox4, "btnReadInfo", actReadCardInfo);
    btnWriteInfo = actionButton(GroupBox4, "btnWriteInfo", actWriteCardInfo);
    btnICSerialNo = new QPushButton(U(sBtnSerialNo), GroupBox4);
    btnICSerialNo->setObjectName(QStringLiteral("btnICSerialNo"));
    btnICSerialNo->setAccessibleName(U(sBtnSerialNo));
    connect(btnICSerialNo, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnICSerialNoClick(); }); });
    buttons->addWidget(btnReadInfo);
    buttons->addWidget(btnWriteInfo);
    buttons->addWidget(btnICSerialNo);
    right->addLayout(buttons);
    right->addStretch(1);
    h4->addLayout(right, 1);
    v->addWidget(GroupBox4, 1);

    // Numeric fields take digits, '.' and backspace only.
    for (QLineEdit *e : {meMoney, edTimes, edOverPwd})
        (new NumericKeyFilter)->attachTo(e);

    connect(cbCardType, &QComboBox::activated, this, [this] { RunGuarded([this] { cbCardTypeChange(); }); });
    connect(cbPassword, &QComboBox::activated, this, [this] { RunGuarded([this] { cbSectorExit(); }); });
    connect(cbCardStyle, &QComboBox::activated, this, [this] { RunGuarded([this] { cbCardStyleChange(); }); });
    connect(cbGroupCheck, &QCheckBox::toggled, this, [this] { RunGuarded([this] { cbGroupCheckClick(); }); });
    onExit(cbSector, &TfrmMain::cbSectorExit);
    onExit(meMoney, &TfrmMain::meMoneyExit);
    onExit(btnWriteInfo, &TfrmMain::meMoneyExit);
    onExit(edTimes, &TfrmMain::edTimesExit);
}

void TfrmMain::buildMultiSectorsPage()
{
    auto *v = new QVBoxLayout(tsMultiSectors);

    GroupBox6 = group(tsMultiSectors, "GroupBox6", sGroupS50);
    auto *g = new QGridLayout(GroupBox6);
    auto *sectRow = new QHBoxLayout;
    const QString sectLabel = U(sLblSectNo);
    const int gap = sectLabel.indexOf(QLatin1Char(' '));
    auto *lbSect1 = new QLabel(sectLabel.left(gap + 1), GroupBox6);
    auto *lbSect2 = new QLabel(sectLabel.mid(sectLabel.lastIndexOf(QLatin1Char(' '))), GroupBox6);
    for (QLabel *l : {lbSect1, lbSect2}) {
        l->setFont(pixelFont(this, 15, true));
        l->setStyleSheet(QStringLiteral("color: blue;"));
    }
    lbSect1->setObjectName(QStringLiteral("lbSectNo"));
    lbSect1->setProperty("fullText", sectLabel);
    edSectNo = edit(GroupBox6, "edSectNo", 2, QStringLiteral("0"));
    edSectNo->setFont(pixelFont(this, 15, true));
    edSectNo->setStyleSheet(QStringLiteral("color: blue;"));
    edSectNo->setFixedWidth(36);
    // Up to two digits, as the sector field's "99;0; " mask allows; anything else never gets in.
    edSectNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ]{0,2}")), edSectNo));
    edSectNo->setAccessibleName(sectLabel);
    lbSect1->setBuddy(edSectNo);
    udSectNo = new UpDown(GroupBox6);
    udSectNo->setObjectName(QStringLiteral("udSectNo"));
    udSectNo->setRange(0, 15);
    udSectNo->setAssociate(edSectNo);
    udSectNo->setAccessibleName(sectLabel);
    sectRow->addWidget(lbSect1);
    sectRow->addWidget(edSectNo);
    sectRow->addWidget(udSectNo);
    sectRow->addWidget(lbSect2);
    sectRow->addStretch(1);
    g->addLayout(sectRow, 0, 0, 1, 2);
    QLineEdit **fields[] = {&edSect0, &edSect1, &edSect2, &edSect3};
    const char *names[] = {"edSect0", "edSect1", "edSect2", "edSect3"};
    const char *labels[] = {sLblSect0, sLblSect1, sLblSect2, sLblSect3};
    for (int i = 0; i < 4; ++i) {
        QLineEdit *e = edit(GroupBox6, names[i], 32);
        e->setFont(pixelFont(this, 15));
        (new HexKeyFilter)->attachTo(e);
        *fields[i] = e;
        g->addWidget(label(GroupBox6, labels[i], e), i + 1, 0);
        g->addWidget(e, i + 1, 1);
    }
    edSect0->setEnabled(false);
    edSect3->setEnabled(false);
    auto *rw = new QHBoxLayout;
    btnSectRead = actionButton(GroupBox6, "btnSectRead", actSectRead);
    btnSectWrite = actionButton(GroupBox6, "btnSectWrite", actSectWrite);
    rw->addStretch(1);
    rw->addWidget(btnSectRead);
    rw->addWidget(btnSectWrite);
    btnWholeCard = actionButton(GroupBox6, "btnWholeCard", actWholeCard);
    rw->addWidget(btnWholeCard);
    g->addLayout(rw, 5, 0, 1, 2);
    v->addWidget(GroupBox6);

    GroupBox7 = group(tsMultiSectors, "GroupBox7", sGroupCardInit);
    auto *h = new QHBoxLayout(GroupBox7);
    btnCardInfoClear = actionButton(GroupBox7, "btnCardInfoClear", actCardInfoClear);
    btnClearSect = actionButton(GroupBox7, "btnClearSect", actClearSect);
    btnClearCard = actionButton(GroupBox7, "btnClearCard", actClearCard);
    btnSetSectPwd = actionButton(GroupBox7, "btnSetSectPwd", actSetSectPwd);
    btnSetCardPwd = actionButton(GroupBox7, "btnSetCardPwd", actSetCardPwd);
    for (QPushButton *b : {btnCardInfoClear, btnClearSect, btnClearCard, btnSetSectPwd, btnSetCardPwd})
        h->addWidget(b);
    v->addWidget(GroupBox7);
    v->addStretch(1);

    onExit(edSectNo, &TfrmMain::edSectNoExit);
    connect(udSectNo, &UpDown::clicked, this, [this] { RunGuarded([this] { udSectNoClick(); }); });
}

void TfrmMain::buildBatchPage()
{
    auto *v = new QVBoxLayout(tsBatchMakeCard);

    Panel1 = new QWidget(tsBatchMakeCard);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(49);
    auto *p = new QHBoxLayout(Panel1);
    edListFile = edit(Panel1, "edListFile", 0, U(sDefaultListFile));
    edListFile->setEnabled(false);
    sbSelFile = new QToolButton(Panel1);
    sbSelFile->setObjectName(QStringLiteral("sbSelFile"));
    sbSelFile->setText(QStringLiteral("..."));
    sbSelFile->setToolTip(U(sSelFileHint));
    sbSelFile->setAccessibleName(U(sSelFileHint));
    sbSelFile->setAutoRaise(true);
    // The speed button runs the action but keeps its own "..." caption.
    connect(sbSelFile, &QToolButton::clicked, this, [this] { Execute(actChooseFile); });
    connect(actChooseFile, &QAction::changed, sbSelFile, [this] { sbSelFile->setEnabled(actChooseFile->isEnabled()); });
    btnReadFile = new QPushButton(U(sBtnReadFile), Panel1);
    btnReadFile->setObjectName(QStringLiteral("btnReadFile"));
    btnReadFile->setAccessibleName(U(sBtnReadFile).remove(QLatin1Char('&')));
    btnReadFile->hide();
    connect(btnReadFile, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnReadFileClick(); }); });
    p->addWidget(label(Panel1, sLblListFile, edListFile));
    p->addWidget(edListFile, 1);
    p->addWidget(sbSelFile);
    p->addWidget(btnReadFile);
    v->addWidget(Panel1);

    auto *h = new QHBoxLayout;
    gbCardList = group(tsBatchMakeCard, "gbCardList", sGroupCardList);
    auto *gl = new QVBoxLayout(gbCardList);
    lvCardList = new CardListView(gbCardList);
    lvCardList->setObjectName(QStringLiteral("lvCardList"));
    lvCardList->setRootIsDecorated(false);
    lvCardList->setUniformRowHeights(true);
    lvCardList->setItemsExpandable(false);
    lvCardList->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvCardList->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCardList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCardList->setAllColumnsShowFocus(true);
    lvCardList->setAccessibleName(U(sGroupCardList));
    gl->addWidget(lvCardList);
    h->addWidget(gbCardList, 3);

    GroupBox8 = group(tsBatchMakeCard, "GroupBox8", sGroupBatchControl);
    auto *g8 = new QGridLayout(GroupBox8);
    cbCardStyleB = dropDown(GroupBox8, "cbCardStyleB", {U(sStyleStandard), U(sStyleLong), U(sStyleNewPos)});
    edBCardPwdA = passwordEdit(GroupBox8, "edBCardPwdA");
    edBCardPwdB = passwordEdit(GroupBox8, "edBCardPwdB");
    edBrushSpace = edit(GroupBox8, "edBrushSpace", 0, QStringLiteral("0"));
    edOverTime = edit(GroupBox8, "edOverTime", 0, QStringLiteral("10"));
    edBatGroup = edit(GroupBox8, "edBatGroup");
    const std::pair<const char *, QWidget *> rows[] = {
        {sLblCardStyle, cbCardStyleB},  {sLblCardPwdA, edBCardPwdA}, {sLblCardPwdB, edBCardPwdB},
        {sLblBrushSpace, edBrushSpace}, {sLblOverTime, edOverTime},  {sLblGroupId, edBatGroup},
    };
    int r = 0;
    for (const auto &row : rows) {
        g8->addWidget(label(GroupBox8, row.first, row.second), r, 0);
        g8->addWidget(row.second, r, 1);
        ++r;
    }
    cbRecordSerial = new QCheckBox(U(sRecordSerial), GroupBox8);
    cbRecordSerial->setObjectName(QStringLiteral("cbRecordSerial"));
    cbRecordSerial->setAccessibleName(U(sRecordSerial));
    g8->addWidget(cbRecordSerial, r++, 1);
    g8->addWidget(label(GroupBox8, sLblRecordFile), r, 0, Qt::AlignTop);
    lbRecordFile = new QLabel(GroupBox8);
    lbRecordFile->setObjectName(QStringLiteral("lbRecordFile"));
    lbRecordFile->setWordWrap(true);
    lbRecordFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lbRecordFile->setAccessibleName(U(sLblRecordFile));
    g8->addWidget(lbRecordFile, r++, 1);
    btnStartWriteCard = actionButton(GroupBox8, "btnStartWriteCard", actStartWriteCard);
    btnStartWriteCard->setFixedSize(105, 33);
    // The button follows the card list as well as the action.
    disconnect(actStartWriteCard, &QAction::changed, btnStartWriteCard, nullptr);
    g8->addWidget(btnStartWriteCard, r, 0, 1, 2, Qt::AlignCenter);
    g8->setRowStretch(r + 1, 1);
    h->addWidget(GroupBox8, 2);
    v->addLayout(h, 1);

    connect(cbCardStyleB, &QComboBox::activated, this, [this] { RunGuarded([this] { cbCardStyleBChange(); }); });
}

void TfrmMain::onExit(QWidget *field, void (TfrmMain::*handler)())
{
    // The table holds one handler per widget: a second call for the same widget replaces the
    // first. The filter object is this window, so its eventFilter sees the events of the
    // registered fields.
    exitHandlers_.insert(field, handler);
    field->installEventFilter(this);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == gbGroupCheck &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // Only the indicator: it must fit in the blanks before the caption's first character.
        const int w = cbGroupCheck->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, cbGroupCheck);
        const int h = cbGroupCheck->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, cbGroupCheck);
        // The check box and the group share a parent, so their coordinates can be mixed. It is
        // centred on the caption line: with a caption 17 high and an indicator 13 high, it sits 2
        // pixels below the group's top.
        const int titleHeight = gbGroupCheck->fontMetrics().height();
        cbGroupCheck->setGeometry(gbGroupCheck->x() - 10, gbGroupCheck->y() + (titleHeight - h) / 2, w + 2, h);
        // The two siblings overlap, and without this the group could cover the check box.
        cbGroupCheck->raise();
    }
    // A handler may open a message box, which takes the focus and causes another FocusOut. The
    // flag keeps that one from starting a second handler inside the first.
    if (event->type() == QEvent::FocusOut && !inExitHandler_) {
        auto it = exitHandlers_.constFind(watched);
        auto reason = static_cast<QFocusEvent *>(event)->reason();
        // Leaving the window (another window, a popup, the menu) is not leaving the field. A
        // drop-down list's own popup takes the focus twice on X11, the second time for no named
        // reason, so while any popup is open the field has not been left either.
        if (it != exitHandlers_.constEnd() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            reason != Qt::MenuBarFocusReason && !QApplication::activePopupWidget()) {
            auto handler = it.value();
            // Cleared again after the guarded call. RunGuarded keeps a failing handler from
            // skipping that line, which would switch off the exit checks for good.
            inExitHandler_ = true;
            RunGuarded([&] { (this->*handler)(); });
            inExitHandler_ = false;
        }
    }
    // The event is not consumed, so the field still handles its own loss of focus after the
    // handler has run.
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormCreate()
{
    const QString title = U(sAppTitle) + Format(sVersionFmt, kProgramVersion);
    setWindowTitle(title);
    // The application title, which the standard error box takes as its caption. It is not made
    // the display name: X11 would append that to every other window's title, the boxes' too.
    QApplication::setApplicationName(title);

    PageControl1->blockSignals(true);
    PageControl1->setCurrentIndex(0);
    PageControl1->blockSignals(false);

    cbComPort->clear();
    for (int i = 1; i <= 16; ++i)
        cbComPort->addItem(Format(sComPortFmt, i));
    cbComPort->setCurrentIndex(0);

    DeviceSession.clear();
    DeviceSession.Port = cbComPort->currentIndex() + 1;
    DeviceSession.BaudRate = StrToIntDef(cbComRate->currentText(), 0);

    // Each step reports its own failure and start-up goes on: the steps after the model list do
    // not depend on it.
    RunGuarded([this] { LoadModelList(U(sModelsFile)); });
    // Steps that only fill the hidden pages wait for them (finishHiddenPages) when they are
    // built later; the files are read and judged here either way.
    if (pagesBuilt_)
        RunGuarded([this] { cbCardTypeChange(); });
    RunGuarded([this] { ReadSettings(); });
    UpdatePortItems();
    CreateCardList();
    RunGuarded([this] { btnReadFileClick(); });
    if (pagesBuilt_)
        ShowRecordFile();

    stModel->clear();
    actConnect->setEnabled(true);
    actDisConnect->setEnabled(false);
}

void TfrmMain::LoadModelList(const QString &fileName)
{
    // The model box is not cleared along with the list: it is expected to hold just its automatic
    // entry, as it does at start-up, and the names are added behind it. A file that cannot be
    // opened or decoded is refused before the first line is added, which leaves the list empty and
    // the automatic entry usable.
    ModelList.clear();
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        throw UserError(QString::fromUtf8(sFileOpenError).arg(fileName, f.errorString()));
    }
    // Decoded like the card list: the two files come from the same editors.
    const QByteArray all = f.readAll();
    bool decoded = true;
    const std::u16string wide = DecodeText(std::string_view(all.constData(), size_t(all.size())), decoded);
    if (!decoded)
        throw UserError(QString::fromUtf8(sFileReadError)
                            .arg(fileName, QString::fromUtf8(sTextNotDecodable).arg(codePages().systemCodePage())));
    QStringList lines = QString::fromStdU16String(wide).split(QLatin1Char('\n'));
    // A closing line break yields an empty last piece that is no line: "A=1\nB=2\n" splits into
    // three pieces and two are kept. An empty file splits into one empty piece and ends up with no
    // lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString text : lines) {
        // Takes off the carriage return of a Windows line end, which would otherwise stay part of
        // the stored code text.
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // Blank lines and lines without "=" are kept as well, with an empty name in the box.
        // Skipping them in one place alone would break the fixed shift of one between list and
        // box. A line "X=310" is stored whole and offered as "X".
        ModelList.append(text);
        const int eq = text.indexOf(QLatin1Char('='));
        cbModel->addItem(eq < 0 ? QString() : text.left(eq));
    }
    cbModel->setCurrentIndex(0);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // Exceptions are caught here and not by RunGuarded because the outcome is needed: it decides
    // whether the event is accepted. A SilentAbort also keeps the window open, but without a
    // message.
    bool ok = true;
    try {
        FormClose();
    } catch (const SilentAbort &) {
        ok = false;
    } catch (const UserError &e) {
        ShowApplicationError(e.message());
        ok = false;
    } catch (const std::exception &e) {
        ShowApplicationError(QString::fromUtf8(e.what()));
        ok = false;
    }
    // A settings write that failed keeps the window open, so nothing the operator set is lost.
    if (ok)
        event->accept();
    else
        event->ignore();
}

void TfrmMain::FormClose()
{
    // The settings written are the fields' values: a window closed before its pages were built
    // gets them as start-up read them.
    EnsurePages();
    WriteSettings();
}

void TfrmMain::FormDestroy()
{
    if (frmMain != this)
        return;
    Closing_ = true;
    RunGuarded([this] { Execute(actDisConnect); });
    // A model no view took yet goes before the list it reads.
    if (!lvCardList) {
        delete CardListModel_;
        CardListModel_ = nullptr;
    }
    CardList_.reset();
    frmMain = nullptr;
}

void TfrmMain::actExitExecute()
{
    // Goes through closeEvent like the title bar button, so the settings are written here too and
    // a failed write keeps the program open.
    close();
}

void TfrmMain::PageControl1Change()
{
    EnsurePages();
    if (PageControl1->currentWidget() != tsMultiSectors)
        return;
    udSectNo->setPosition((DeviceSession.BlockCode & 63) / 4);
    edSect0->setEnabled(udSectNo->position() != 0);
}

bool TfrmMain::udClock_idChangingEx(int newValue)
{
    // Hook of the arrows: a result of false refuses the step, and then the edit is left as it was.
    // An accepted value is written as two hexadecimal digits, 10 as "0A" and 255 as "FF".
    const bool allow = newValue >= udClock_id->minimum() && newValue <= udClock_id->maximum();
    if (allow)
        edClock_id->setText(QString::asprintf("%02X", newValue));
    return allow;
}

// The machine number in the edit. Two digits always fit; a longer text (from the settings file)
// is refused as a number when its value does not.
int32_t TfrmMain::MachineNumber() const
{
    const int32_t value = HexStrToInt(edClock_id->text());
    if (value < udClock_id->minimum() || value > udClock_id->maximum())
        throw UserError(U(sClockIdRangeFmt)
                            .arg(edClock_id->text(), QString::asprintf("%02X", unsigned(udClock_id->minimum())),
                                 QString::asprintf("%02X", unsigned(udClock_id->maximum()))));
    return value;
}

void TfrmMain::edClock_idExit()
{
    // The number is checked before either step: when it is refused, the exception leaves the
    // arrows' position and the field's length limit as they were, and the caller's guard deals
    // with it.
    udClock_id->setPosition(MachineNumber());
    restoreTypingLimit(edClock_id);
}

void TfrmMain::SetControlsEnabled(QWidget *container, bool enabled)
{
    // The container itself is not touched, just what is inside it; layouts among the children are
    // skipped by the cast. The descent is needed for switching on again: a widget that was
    // disabled by name stays so when its parent is enabled, and has to be enabled by name as well.
    for (QObject *child : container->children()) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            w->setEnabled(enabled);
            SetControlsEnabled(w, enabled);
        }
    }
}
