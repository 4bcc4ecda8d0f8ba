#include "simwindow/SimulatorWindow.h"
#include "platform/SystemText.h"

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "simwindow/CardStore.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "cards/CardNames.h"
#include "device/DeviceSession.h"
#include "device/simulator/HolderRecord.h"
#include "platform/AccessWords.h"
#include "platform/DumpFiles.h"
#include "sectors/AccessConditions.h"

using namespace TL_Consts;

const int32_t SimulatorWindow::kOlderModels[2] = {300, 200};

namespace {

// The simulated reader's boxes are its own, also while an action of the main window waits.
template <class F> void RunOwned(QWidget *owner, F &&handler)
{
    const BoxOwnerScope scope(owner);
    RunGuarded(std::forward<F>(handler));
}

// Counted from the first unsaved change, not the last: issuerChanged() leaves a running timer
// alone, so a steady stream of changes cannot put the save off for ever.
constexpr int kSaveDelayMs = 300;
// The version passed to the issuer with a model that IsExtendedModel() does not accept; see
// cbModelActivated().
constexpr double kOlderModelVersion = 1.30;

// For this program's own UTF-8 texts. Text held by the issuer or read from a card goes through
// fromCodePage() instead.
QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Upper-case hex, two digits a byte: 0A and FF with a space as separator give "0A FF". Only the
// first character of the separator counts, and a NUL there makes toHex() join the pairs without a
// gap. The pointer itself must not be null.
QString hexBytes(const uint8_t *data, size_t n, const char *separator)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(n)).toHex(*separator).toUpper());
}

// Bytes 6 to 8 of a sector trailer hold the access bits. Byte 9 follows them in the block but
// takes no part in the decoding.
AccessBytes accessBytesOf(const MifareCard::Block &trailer)
{
    return {trailer[6], trailer[7], trailer[8]};
}

// The holder record of a card as the issuer would read it with its current Block code.
std::optional<HolderRecord> recordOf(const MifareCard &card, int32_t blockCode)
{
    // Only the low six bits of the Block code choose the blocks, so 69 (64 + 5) gives the same
    // blocks as 5. refreshBlocks() masks in the same way; the two must agree, or the wrong blocks
    // get labelled as the record.
    const std::vector<int> blocks = HolderRecordBlocks(blockCode & 63);
    if (blocks.empty())
        return std::nullopt;
    // Collected in the order HolderRecordBlocks() lists them, which is the order the decoder
    // receives them in.
    std::vector<MifareCard::Block> data;
    for (int b : blocks)
        data.push_back(card.rawBlock(b));
    HolderRecord rec = DecodeHolderRecord(data);
    // Decoding always yields a record, so one without style, card number and name is taken as no
    // record. A style other than 0 is enough to count, even with both texts empty.
    if (rec.style == 0 && rec.cardNo.empty() && rec.name.empty())
        return std::nullopt;
    return rec;
}

// Assistive tools meet the window as a window named by its title, not as a plain pane.
QAccessibleInterface *accessibleSimulatorWindow(const QString &className, QObject *object)
{
    // Qt asks the factory about other classes too. Null for those leaves them to Qt's own
    // handling, and the isWidgetType() test is what makes the cast below valid.
    if (className == QLatin1String("SimulatorWindow") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

SimulatorWindow::SimulatorWindow(SimulatedIssuer &issuer, CardStore *store, QWidget *parent)
    : QWidget(parent, Qt::Window), Issuer(issuer), m_store(store)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(accessibleSimulatorWindow);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("frmSimulator"));
    setWindowTitle(U(sSimTitle));
    buildWindow();

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { RunOwned(this, [this] { refresh(); }); });
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { RunOwned(this, [this] { saveNow(); }); });

    Issuer.setOnChange([this] { issuerChanged(); });
    refresh();
}

SimulatorWindow::~SimulatorWindow()
{
    // The hook captures this window, while the issuer is only referenced and can live on. Left in
    // place, the next change would call into a destroyed object.
    Issuer.setOnChange(nullptr);
}

void SimulatorWindow::setStacked(bool stacked)
{
    topRow_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout()->activate();
}

void SimulatorWindow::buildWindow()
{
    // ---- State
    gbState = new QGroupBox(U(sSimGroupState), this);
    auto *form = new QFormLayout(gbState);
    lbPort = new QLabel(gbState);
    lbBaud = new QLabel(gbState);
    lbMachineNo = new QLabel(gbState);
    cbModel = new QComboBox(gbState);
    for (int32_t code : kExtendedModels)
        cbModel->addItem(U(sSimModelNewer).arg(code), code);
    for (int32_t code : kOlderModels)
        cbModel->addItem(U(sSimModelOlder).arg(code), code);
    lbModelHint = new QLabel(U(sSimModelHint), gbState);
    lbModelHint->setWordWrap(true);
    edPassword = new QLineEdit(gbState);
    edPassword->setReadOnly(true);
    edPassword->setEchoMode(QLineEdit::Password);
    // Room for the twelve digits and as many mask characters.
    edPassword->setMinimumWidth(edPassword->fontMetrics().horizontalAdvance(QString(15, QChar(0x25CF))));
    cbShowPassword = new QCheckBox(U(sSimShowPassword), gbState);
    auto *pwdRow = new QHBoxLayout;
    pwdRow->addWidget(edPassword, 1);
    pwdRow->addWidget(cbShowPassword);
    lbClockMode = new QLabel(gbState);
    lbManagerCard = new QLabel(gbState);
    lbManagerCard->setTextFormat(Qt::PlainText);
    lbConnected = new QLabel(gbState);
    form->addRow(U(sSimLblPort), lbPort);
    form->addRow(U(sSimLblBaud), lbBaud);
    form->addRow(U(sSimLblMachineNo), lbMachineNo);
    form->addRow(U(sSimLblModel), cbModel);
    form->addRow(QString(), lbModelHint);
    form->addRow(U(sSimLblPassword), pwdRow);
    form->addRow(U(sSimLblClockMode), lbClockMode);
    form->addRow(U(sSimLblManagerCard), lbManagerCard);
    form->addRow(U(sSimLblConnected), lbConnected);

    // ---- Cards
    gbCards = new QGroupBox(U(sSimGroupCards), this);
    auto *cardsBox = new QVBoxLayout(gbCards);
    lvCards = new QTreeWidget(gbCards);
    lvCards->setObjectName(QStringLiteral("lvCards"));
    lvCards->setColumnCount(CardColumnCount);
    lvCards->setHeaderLabels({U(sSimColReader), U(sSimColSerial), U(sSimColCardNo), U(sSimColName)});
    lvCards->setRootIsDecorated(false);
    lvCards->setUniformRowHeights(true);
    lvCards->setSelectionMode(QAbstractItemView::SingleSelection);
    lvCards->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvCards->header()->setStretchLastSection(true);
    cardsBox->addWidget(lvCards, 1);
    auto *row1 = new QHBoxLayout;
    btnNewBlank = new QPushButton(U(sSimNewBlank), gbCards);
    btnNewSystem = new QPushButton(U(sSimNewSystem), gbCards);
    btnRemove = new QPushButton(U(sSimRemove), gbCards);
    row1->addWidget(btnNewBlank);
    row1->addWidget(btnNewSystem);
    row1->addWidget(btnRemove);
    btnImport = new QPushButton(U(sSimImport), gbCards);
    btnExport = new QPushButton(U(sSimExport), gbCards);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnExport->setObjectName(QStringLiteral("btnExport"));
    auto *row2 = new QHBoxLayout;
    btnPutOn = new QPushButton(U(sSimPutOn), gbCards);
    btnTakeOff = new QPushButton(U(sSimTakeOff), gbCards);
    row2->addWidget(btnPutOn);
    row2->addWidget(btnTakeOff);
    row2->addWidget(btnImport);
    row2->addWidget(btnExport);
    cardsBox->addLayout(row1);
    cardsBox->addLayout(row2);
    lbSaveError = new QLabel(gbCards);
    lbSaveError->setWordWrap(true);
    lbSaveError->setStyleSheet(QStringLiteral("color: #b00000;"));
    lbSaveError->setVisible(false);
    cardsBox->addWidget(lbSaveError);

    // ---- Blocks: one item per sector, its four blocks below it, made once and refilled.
    gbBlocks = new QGroupBox(U(sSimGroupBlocks), this);
    auto *blocksBox = new QVBoxLayout(gbBlocks);
    tvBlocks = new QTreeWidget(gbBlocks);
    tvBlocks->setObjectName(QStringLiteral("tvBlocks"));
    tvBlocks->setColumnCount(BlockColumnCount);
    tvBlocks->setHeaderLabels({U(sSimColBlock), U(sSimColData), U(sSimColMeaning)});
    tvBlocks->setUniformRowHeights(true);
    tvBlocks->setSelectionMode(QAbstractItemView::NoSelection);
    tvBlocks->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tvBlocks->header()->setStretchLastSection(true);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int s = 0; s < MifareCard::kSectorCount; ++s) {
        auto *sector = new QTreeWidgetItem(tvBlocks, {U(sSimSectorFmt).arg(s)});
        for (int j = 0; j < 4; ++j) {
            auto *item = new QTreeWidgetItem(sector, {U(sSimBlockFmt).arg(s * 4 + j)});
            item->setFont(ColData, fixed);
        }
    }
    tvBlocks->expandAll();
    blocksBox->addWidget(tvBlocks);

    topRow_ = new QHBoxLayout;
    topRow_->addWidget(gbState);
    topRow_->addWidget(gbCards, 1);
    auto *main = new QVBoxLayout(this);
    main->addLayout(topRow_);
    main->addWidget(gbBlocks, 1);
    resize(880, 820);

    connect(btnNewBlank, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnNewBlankClick(); }); });
    connect(btnNewSystem, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnNewSystemClick(); }); });
    connect(btnPutOn, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnPutOnClick(); }); });
    connect(btnTakeOff, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnTakeOffClick(); }); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnRemoveClick(); }); });
    connect(btnImport, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnImportClick(); }); });
    connect(btnExport, &QPushButton::clicked, this, [this] { RunOwned(this, [this] { btnExportClick(); }); });
    connect(cbModel, &QComboBox::activated, this,
            [this](int item) { RunOwned(this, [&] { cbModelActivated(item); }); });
    connect(cbShowPassword, &QCheckBox::toggled, this, [this] { RunOwned(this, [this] { cbShowPasswordClick(); }); });
    connect(lvCards, &QTreeWidget::itemSelectionChanged, this, [this] {
        RunOwned(this, [this] {
            updateButtons();
            refreshBlocks(Issuer.state());
        });
    });
    // A double click presents the card, as laying it on the reader is the usual next step.
    connect(lvCards, &QTreeWidget::itemDoubleClicked, this, [this] { RunOwned(this, [this] { btnPutOnClick(); }); });
}

void SimulatorWindow::issuerChanged()
{
    // Called in the middle of library calls: note it now, show it when the event loop runs.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
    // Without a store the save timer never starts; the repaint above works the same.
    if (m_store && !m_saveTimer.isActive())
        m_saveTimer.start();
}

void SimulatorWindow::refresh()
{
    // One snapshot for all three panes, so they cannot show different moments. refreshCards() must
    // precede the last two calls: it restores the selection they read, with the list's signals
    // blocked.
    const SimulatedIssuer::State st = Issuer.state();
    refreshState(st);
    refreshCards(st);
    refreshBlocks(st);
    updateButtons();
}

void SimulatorWindow::saveNow()
{
    // A direct call also settles a save that is still waiting, which would otherwise run a second
    // time.
    m_saveTimer.stop();
    if (!m_store)
        return;
    const bool ok = m_store->save(Issuer);
    // Success empties and hides the label, so an earlier error disappears with the first save that
    // works.
    lbSaveError->setText(ok ? QString() : m_store->lastError());
    lbSaveError->setVisible(!ok);
}

void SimulatorWindow::refreshState(const SimulatedIssuer::State &st)
{
    lbPort->setText(U(sSimPortFmt).arg(st.port));
    // Both rates appear only when the port is open at a rate other than the device's; otherwise
    // the device's rate stands alone.
    lbBaud->setText(st.portOpen && st.portBaud != st.deviceBaud ? U(sSimPortBaudFmt).arg(st.deviceBaud).arg(st.portBaud)
                                                                : QString::number(st.deviceBaud));
    lbMachineNo->setText(QString::number(st.machineNo));
    int item = cbModel->findData(st.model);
    // The issuer can report a model that is not on offer. It gets an entry with the bare number,
    // which findData() finds next time, so it is added once.
    if (item < 0) {
        cbModel->addItem(QString::number(st.model), st.model);
        item = cbModel->count() - 1;
    }
    cbModel->setCurrentIndex(item);
    edPassword->setText(QString::fromStdString(st.securityCode));
    // Two hex digits at least: 10 is shown as "0A", 31 as "1F".
    lbClockMode->setText(U(sSimClockModeFmt)
                             .arg(QString::number(st.clockMode, 16).toUpper().rightJustified(2, QLatin1Char('0')))
                             .arg(st.modeA)
                             .arg(st.modeB));
    lbManagerCard->setText(fromCodePage(st.managerCard));
    // Connected is tested first; an open port without a connection has its own text.
    lbConnected->setText(st.connected ? U(sSimConnected) : st.portOpen ? U(sSimPortOnly) : U(sSimDisconnected));
}

void SimulatorWindow::refreshCards(const SimulatedIssuer::State &st)
{
    // Read before the rows change, since deleting a selected row would lose it.
    const std::optional<size_t> selected = selectedCard();
    // Keeps the selection handler from running while the rows are half filled. The caller
    // therefore has to bring the blocks and buttons up to date afterwards, as refresh() does.
    const QSignalBlocker quiet(lvCards);
    const int count = static_cast<int>(Issuer.cardCount());
    // Rows are reused and only the surplus goes, from the end: with 5 rows and 3 cards, rows 4 and
    // 3 are deleted. takeTopLevelItem() hands over ownership, hence the delete.
    while (lvCards->topLevelItemCount() > count)
        delete lvCards->takeTopLevelItem(lvCards->topLevelItemCount() - 1);
    while (lvCards->topLevelItemCount() < count)
        lvCards->addTopLevelItem(new QTreeWidgetItem);

    const std::optional<size_t> onReader = Issuer.cardOnReader();
    for (int i = 0; i < count; ++i) {
        const MifareCard &card = Issuer.card(static_cast<size_t>(i));
        QTreeWidgetItem *item = lvCards->topLevelItem(i);
        const bool here = onReader && *onReader == static_cast<size_t>(i);
        item->setText(ColReader, here ? U(sSimOnReader) : QString());
        item->setText(ColSerial, QString::number(card.serial()));
        item->setToolTip(ColSerial, QString::number(card.serial(), 16).toUpper().rightJustified(8, QLatin1Char('0')));
        // Decoded with the issuer's present Block code, so changing that code can make card
        // numbers and names appear or vanish in every row.
        const std::optional<HolderRecord> rec = recordOf(card, st.blockCode);
        item->setText(ColCardNo, rec ? fromCodePage(rec->cardNo) : QString());
        item->setText(ColName, rec ? fromCodePage(CardNameFromLocal(rec->name)) : QString());
        // Starts from the list's own font each time, so a card taken off the reader loses its bold
        // type.
        QFont font = lvCards->font();
        font.setBold(here);
        for (int c = 0; c < CardColumnCount; ++c)
            item->setFont(c, font);
    }
    // The same index stays selected while it exists. With nothing selected before, the card on the
    // reader is chosen, or else the first one.
    if (selected && *selected < static_cast<size_t>(count))
        lvCards->topLevelItem(static_cast<int>(*selected))->setSelected(true);
    else if (count > 0 && !selected)
        lvCards->topLevelItem(onReader ? static_cast<int>(*onReader) : 0)->setSelected(true);
}

void SimulatorWindow::refreshBlocks(const SimulatedIssuer::State &st)
{
    const std::optional<size_t> index = selectedCard();
    if (!index) {
        gbBlocks->setTitle(U(sSimGroupBlocks));
        // Forgets the last card shown, so whichever is selected next appears without change marks.
        m_shownSerial.reset();
        for (int s = 0; s < tvBlocks->topLevelItemCount(); ++s)
            for (int j = 0; j < 4; ++j) {
                QTreeWidgetItem *item = tvBlocks->topLevelItem(s)->child(j);
                item->setText(ColData, QString());
                item->setText(ColMeaning, QString());
                item->setBackground(ColData, QBrush());
            }
        return;
    }

    const MifareCard &card = Issuer.card(*index);
    gbBlocks->setTitle(U(sSimGroupBlocksFmt).arg(card.serial()));
    // Change marks make sense only against the same card's earlier contents; the serial number
    // tells whether it is the same.
    const bool sameCard = m_shownSerial && *m_shownSerial == card.serial();
    const bool hasRecord = recordOf(card, st.blockCode).has_value();
    const std::vector<int> recordBlocks = HolderRecordBlocks(st.blockCode & 63);
    const QBrush changedBrush(QColor(255, 236, 150));

    for (int s = 0; s < MifareCard::kSectorCount; ++s) {
        // The trailer holds the access bits for its whole sector: entries 0 to 2 belong to the
        // data blocks and entry 3 to the trailer itself. No value means the bits did not decode,
        // and all four blocks say so.
        const std::optional<AccessConditions> conditions =
            DecodeAccessBytes(accessBytesOf(card.rawBlock(MifareCard::trailerOf(s))));
        for (int j = 0; j < 4; ++j) {
            const int n = s * 4 + j;
            const MifareCard::Block &b = card.rawBlock(n);
            QTreeWidgetItem *item = tvBlocks->topLevelItem(s)->child(j);
            QString data, meaning;
            if (MifareCard::isTrailer(n)) {
                // A trailer is split 6 + 4 + 6: key A, the access bytes with byte 9, key B.
                data =
                    U(sSimTrailerFmt)
                        .arg(hexBytes(b.data(), 6, ""), hexBytes(b.data() + 6, 4, ""), hexBytes(b.data() + 10, 6, ""));
                meaning = conditions ? TrailerRightsWords(TrailerRightsOf((*conditions)[3])) : U(sSimAccessBroken);
            } else {
                data = hexBytes(b.data(), b.size(), " ");
                meaning = conditions ? DataRightsWords(DataRightsOf((*conditions)[static_cast<size_t>(j)]))
                                     : U(sSimAccessBroken);
                // Block 0 is labelled as the manufacturer's even if the record's block list names
                // it. The record label needs a decoded record, not just a place for one.
                if (n == 0)
                    meaning = U(sSimManufacturer) + QStringLiteral("; ") + meaning;
                else if (hasRecord && std::find(recordBlocks.begin(), recordBlocks.end(), n) != recordBlocks.end())
                    meaning = U(sSimRecordBlock) + QStringLiteral("; ") + meaning;
            }
            item->setText(ColData, data);
            item->setText(ColMeaning, meaning);
            item->setToolTip(ColMeaning, meaning);
            const bool changed = sameCard && m_shownBlocks[static_cast<size_t>(n)] != b;
            // A change stays marked until the next change of this card, so a write can be looked at.
            if (!sameCard || changed || m_shownBlocks != card.rawBlocks())
                item->setBackground(ColData, changed ? changedBrush : QBrush());
        }
    }
    // Only when another card comes into view, so repainting the same card does not move what the
    // user is looking at. If the record begins at block 9, sector 2 goes to the top.
    if (!sameCard && !recordBlocks.empty())
        tvBlocks->scrollToItem(tvBlocks->topLevelItem(MifareCard::sectorOf(recordBlocks.front())),
                               QAbstractItemView::PositionAtTop);
    // Updated after the loop, because each block above is compared with the previous contents.
    m_shownSerial = card.serial();
    m_shownBlocks = card.rawBlocks();
}

void SimulatorWindow::updateButtons()
{
    const std::optional<size_t> selected = selectedCard();
    const std::optional<size_t> onReader = Issuer.cardOnReader();
    // This compares two optionals: with an empty reader, onReader has no value and differs from
    // any selected index, so the button is enabled.
    btnPutOn->setEnabled(selected && selected != onReader);
    btnTakeOff->setEnabled(onReader.has_value());
    btnRemove->setEnabled(selected.has_value());
    btnImport->setEnabled(selected.has_value());
    btnExport->setEnabled(selected.has_value());
}

std::optional<size_t> SimulatorWindow::selectedCard() const
{
    const QList<QTreeWidgetItem *> items = lvCards->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    // -1 means the item is not a top-level row; it counts as no selection.
    const int i = lvCards->indexOfTopLevelItem(items.front());
    return i < 0 ? std::nullopt : std::optional<size_t>(static_cast<size_t>(i));
}

void SimulatorWindow::selectCard(size_t index)
{
    // An index without a row gives null and is ignored. A changed selection emits
    // itemSelectionChanged, which updates the blocks and the buttons.
    if (QTreeWidgetItem *item = lvCards->topLevelItem(static_cast<int>(index))) {
        lvCards->setCurrentItem(item);
        item->setSelected(true);
    }
}

void SimulatorWindow::btnNewBlankClick()
{
    const size_t i = Issuer.addBlankCard();
    // The new card has no row until the list is refilled, so selectCard() has to come after this.
    refresh();
    selectCard(i);
}

void SimulatorWindow::btnNewSystemClick()
{
    MifareCard::Key key{};
    // The issuer's current security code, turned into a key, is passed for both keys of the new
    // card.
    SimulatedIssuer::parseKey(Issuer.state().securityCode.c_str(), key);
    const size_t i = Issuer.addCard(key, key);
    refresh();
    selectCard(i);
}

void SimulatorWindow::btnPutOnClick()
{
    // Double clicks arrive here too, without the button's enabled state to filter them, so the
    // selection is checked again.
    if (const std::optional<size_t> i = selectedCard()) {
        Issuer.putCardOnReader(*i);
        refresh();
    }
}

void SimulatorWindow::btnTakeOffClick()
{
    Issuer.takeCardOff();
    refresh();
}

void SimulatorWindow::btnRemoveClick()
{
    const std::optional<size_t> i = selectedCard();
    if (!i)
        return;
    // Taken before the removal, while the index still names this card.
    const QString serial = QString::number(Issuer.card(*i).serial());
    if (ShowMsg(U(sSimConfirmRemove).arg(serial), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    Issuer.removeCard(*i);
    // Otherwise refreshCards() would keep the old index, which may now name a different card or
    // none. Clearing it also empties the block view and lets the refresh choose the card on the
    // reader or the first one.
    lvCards->clearSelection();
    refresh();
}

void SimulatorWindow::btnImportClick()
{
    const std::optional<size_t> i = selectedCard();
    if (!i)
        return;
    QString path;
    const std::optional<CardDump> dump = OpenDumpFile(this, m_dumpDir, &path);
    if (!dump)
        return;
    MifareCard &card = Issuer.card(*i);
    const QString serial = QString::number(card.serial());
    if (ShowMsgW(U(sSimConfirmImportFmt).arg(path, serial), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // The manufacturer block stays: it is the card's serial number, which no card lets be written.
    for (int n = 1; n < MifareCard::kBlockCount; ++n) {
        // Starts from the card's own bytes and replaces only those the file knows. If byte 6 of a
        // block is not marked as known, the card keeps its own byte 6.
        MifareCard::Block b = card.rawBlock(n);
        for (size_t k = 0; k < b.size(); ++k)
            if (dump->known[static_cast<size_t>(n)][k])
                b[k] = dump->blocks[static_cast<size_t>(n)][k];
        card.setRawBlock(n, b);
    }
    // The bytes went straight into the card rather than through a call on the issuer, so the
    // repaint and the save are scheduled from here.
    issuerChanged();
}

void SimulatorWindow::btnExportClick()
{
    const std::optional<size_t> i = selectedCard();
    if (!i)
        return;
    const MifareCard &card = Issuer.card(*i);
    CardDump dump;
    // Block 0 is included, so the file carries the serial number, although btnImportClick() skips
    // that block when reading one back.
    for (int n = 0; n < MifareCard::kBlockCount; ++n)
        dump.setBlock(n, card.rawBlock(n));
    SaveDumpFile(this, dump, m_dumpDir, QString::number(card.serial()));
}

void SimulatorWindow::cbModelActivated(int item)
{
    // Also works for an entry refreshState() added by itself, as that carries its code the same
    // way. The version follows from the code, while the model flag is the same for both kinds.
    const int32_t code = cbModel->itemData(item).toInt();
    Issuer.setModel(code, IsExtendedModel(code) ? SimulatedIssuer::kDefaultVersion : kOlderModelVersion,
                    SimulatedIssuer::kDefaultModelFlag);
    refresh();
}

void SimulatorWindow::cbShowPasswordClick()
{
    // Changes only how the text is drawn. refreshState() replaces the text but not the echo mode,
    // so the choice lasts through repaints.
    edPassword->setEchoMode(cbShowPassword->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}
