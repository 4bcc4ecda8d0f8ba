#include "app/WholeCard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "app/DisabledWindows.h"
#include "app/Main.h"
#include "dumps/CardWritePlan.h"
#include "platform/AccessWords.h"
#include "platform/Convert.h"
#include "platform/DumpFiles.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/ScreenFit.h"
#include "platform/TL_Consts.h"
#include "sectors/BlockCode.h"
#include "sectors/Hex.h"

using namespace TL_Consts;

namespace {

// Longest the window goes unserviced between blocks, a block's own time aside.
constexpr qint64 kPumpIntervalMs = 40;

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

const QColor kKeyAColour(214, 240, 214), kAccessColour(214, 228, 250), kKeyBColour(250, 232, 208);
const QColor kDiffColour(255, 150, 150), kUnreadText(150, 150, 150), kWarningText(176, 0, 0);

QString sectorList(const std::vector<int> &sectors)
{
    QStringList parts;
    for (int s : sectors)
        parts << QString::number(s);
    return parts.join(QStringLiteral(", "));
}

// The blocks a comparison found different, as the rows name them; a long list ends after a few.
QString differingBlockNames(const DumpDifference &diff)
{
    constexpr int kNamed = 5;
    QStringList names;
    int found = 0;
    for (int n = 0; n < CardDump::kBlocks; ++n) {
        const auto &bytes = diff.differs[static_cast<size_t>(n)];
        if (std::find(bytes.begin(), bytes.end(), true) == bytes.end())
            continue;
        if (++found > kNamed) {
            names << U(sWholeDiffMore);
            break;
        }
        names << U(sWholeRowFmt).arg(n / 4).arg(n % 4);
    }
    return names.join(QStringLiteral(", "));
}

// Yields one character per byte: 0x41 shows as "A", 0x00 as a dot, an unread byte as a blank. A
// known 0x20 looks the same as an unread byte here; the hex cell tells them apart.
QString printable(const CardDump &d, int n)
{
    QString text;
    for (size_t i = 0; i < CardDump::kBlockSize; ++i) {
        const uint8_t b = d.blocks[static_cast<size_t>(n)][i];
        text += !d.known[static_cast<size_t>(n)][i] ? QLatin1Char(' ')
                : (b >= 0x20 && b < 0x7F)           ? QLatin1Char(static_cast<char>(b))
                                                    : QLatin1Char('.');
    }
    return text;
}

} // namespace

TfrmWholeCard::TfrmWholeCard(TfrmMain &main) : QWidget(&main, Qt::Window), Main(main)
{
    setObjectName(QStringLiteral("frmWholeCard"));
    setWindowTitle(U(sWholeCard));
    buildWindow();
    showDump();
    // Over the main window, and within the screen with its status line (1366×768 is common).
    const QRect area = AvailableArea(main);
    SizeWithin(*this, area);
    move(main.frameGeometry().center() - QPoint(width() / 2, height() / 2));
    MoveWithin(*this, area);
}

void TfrmWholeCard::buildWindow()
{
    auto button = [this](const char *name, const char *caption, void (TfrmWholeCard::*handler)()) {
        auto *b = new QPushButton(U(caption), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(U(caption).remove(QChar(0x2026)));
        connect(b, &QPushButton::clicked, this,
                [this, handler] { Main.RunDeviceAction([&] { (this->*handler)(); }, this); });
        return b;
    };
    btnWholeRead = button("btnWholeRead", sWholeRead, &TfrmWholeCard::btnWholeReadClick);
    btnWholeOpen = button("btnWholeOpen", sWholeOpen, &TfrmWholeCard::btnWholeOpenClick);
    btnWholeSave = button("btnWholeSave", sWholeSave, &TfrmWholeCard::btnWholeSaveClick);
    btnWholeWrite = button("btnWholeWrite", sWholeWrite, &TfrmWholeCard::btnWholeWriteClick);

    btnWholeCompare = new QToolButton(this);
    btnWholeCompare->setObjectName(QStringLiteral("btnWholeCompare"));
    btnWholeCompare->setText(U(sWholeCompare));
    btnWholeCompare->setAccessibleName(U(sWholeCompare));
    btnWholeCompare->setPopupMode(QToolButton::InstantPopup);
    btnWholeCompare->setFocusPolicy(Qt::StrongFocus);
    auto *compareMenu = new QMenu(btnWholeCompare);
    actCompareFile = compareMenu->addAction(U(sWholeCompareFile));
    actCompareFile->setObjectName(QStringLiteral("actCompareFile"));
    actCompareCard = compareMenu->addAction(U(sWholeCompareCard));
    actCompareCard->setObjectName(QStringLiteral("actCompareCard"));
    connect(actCompareFile, &QAction::triggered, this, [this] { RunGuarded([this] { actCompareFileExecute(); }); });
    connect(actCompareCard, &QAction::triggered, this,
            [this] { Main.RunDeviceAction([this] { actCompareCardExecute(); }, this); });
    btnWholeCompare->setMenu(compareMenu);

    cbWithTrailers = new QCheckBox(U(sWholeWithTrailers), this);
    cbWithTrailers->setObjectName(QStringLiteral("cbWithTrailers"));
    cbWithTrailers->setAccessibleName(U(sWholeWithTrailers));

    tvDump = new QTableWidget(CardDump::kBlocks, ColumnCount, this);
    tvDump->setObjectName(QStringLiteral("tvDump"));
    tvDump->setAccessibleName(U(sWholeTable));
    tvDump->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvDump->setSelectionMode(QAbstractItemView::SingleSelection);
    QStringList columns;
    for (int i = 0; i < CardDump::kBlockSize; ++i)
        columns << QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper();
    columns << U(sWholeColText) << U(sWholeColMeaning);
    tvDump->setHorizontalHeaderLabels(columns);
    QStringList rows;
    for (int n = 0; n < CardDump::kBlocks; ++n)
        rows << U(sWholeRowFmt).arg(n / 4).arg(n % 4);
    tvDump->setVerticalHeaderLabels(rows);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (int n = 0; n < CardDump::kBlocks; ++n)
        for (int c = 0; c < ColumnCount; ++c) {
            auto *item = new QTableWidgetItem;
            if (c <= ColText)
                item->setFont(fixed);
            tvDump->setItem(n, c, item);
        }
    // Widths fixed once: sizing the columns to their contents would measure every cell again on
    // every change, 64 times in a read.
    const QFontMetrics fixedMetrics(fixed);
    tvDump->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int i = 0; i < CardDump::kBlockSize; ++i)
        tvDump->setColumnWidth(i, fixedMetrics.horizontalAdvance(QStringLiteral("DD")) + 10);
    tvDump->setColumnWidth(ColText,
                           fixedMetrics.horizontalAdvance(QString(CardDump::kBlockSize, QLatin1Char('W'))) + 10);
    tvDump->horizontalHeader()->setStretchLastSection(true);
    tvDump->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tvDump->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    pbWhole = new QProgressBar(this);
    pbWhole->setObjectName(QStringLiteral("pbWhole"));
    pbWhole->setAccessibleName(U(sWholeProgress));
    pbWhole->setRange(0, CardDump::kBlocks);
    pbWhole->setValue(0);
    lbStatus = new QLabel(this);
    lbStatus->setObjectName(QStringLiteral("lbStatus"));

    auto *buttons = new QHBoxLayout;
    for (QWidget *w : {static_cast<QWidget *>(btnWholeRead), static_cast<QWidget *>(btnWholeOpen),
                       static_cast<QWidget *>(btnWholeSave), static_cast<QWidget *>(btnWholeCompare),
                       static_cast<QWidget *>(btnWholeWrite), static_cast<QWidget *>(cbWithTrailers)})
        buttons->addWidget(w);
    buttons->addStretch(1);
    auto *status = new QHBoxLayout;
    status->addWidget(lbStatus, 1);
    status->addWidget(pbWhole);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(tvDump, 1);
    layout->addLayout(status);
    resize(1180, 760);
}

// A comparison belongs to the dump it was made with, so m_diff is dropped before the new contents
// are drawn; otherwise cells would keep marks from the old one.
void TfrmWholeCard::setDump(const CardDump &dump)
{
    m_dump = dump;
    m_diff.reset();
    showDump();
}

// The result is OR-ed into the block number passed to the library. The second or a later entry of
// the main window's cbPassword gives the key B flag; the first entry, or no selection (index -1),
// gives 0.
int32_t TfrmWholeCard::keyFlag() const
{
    return Main.cbPassword->currentIndex() >= 1 ? kKeyBFlag : 0;
}

void TfrmWholeCard::showDump()
{
    // Repainting is held back until all rows are set, so the table is not painted in between.
    tvDump->setUpdatesEnabled(false);
    for (int n = 0; n < CardDump::kBlocks; ++n)
        showBlock(n);
    tvDump->setUpdatesEnabled(true);
}

void TfrmWholeCard::showBlock(int n)
{
    const auto &bytes = m_dump.blocks[static_cast<size_t>(n)];
    const auto &known = m_dump.known[static_cast<size_t>(n)];
    const bool trailer = n % 4 == 3;
    const int trailerNo = n - n % 4 + 3;
    for (int i = 0; i < CardDump::kBlockSize; ++i) {
        QTableWidgetItem *item = tvDump->item(n, i);
        const size_t k = static_cast<size_t>(i);
        item->setText(known[k] ? QString::fromStdString(BytesToHex(&bytes[k], 1)) : QStringLiteral("--"));
        item->setForeground(known[k] ? QBrush() : QBrush(kUnreadText));
        QBrush background;
        if (m_diff && m_diff->differs[static_cast<size_t>(n)][k])
            background = QBrush(kDiffColour);
        else if (trailer)
            background = QBrush(i < 6 ? kKeyAColour : (i < 10 ? kAccessColour : kKeyBColour));
        item->setBackground(background);
    }
    tvDump->item(n, ColText)->setText(printable(m_dump, n));

    QString meaning;
    bool warn = false;
    const auto &t = m_dump.blocks[static_cast<size_t>(trailerNo)];
    const bool trailerAccessKnown = m_dump.known[static_cast<size_t>(trailerNo)][6] &&
                                    m_dump.known[static_cast<size_t>(trailerNo)][7] &&
                                    m_dump.known[static_cast<size_t>(trailerNo)][8];
    const std::optional<AccessConditions> conditions =
        trailerAccessKnown ? DecodeAccessBytes({t[6], t[7], t[8]}) : std::nullopt;
    if (!m_dump.blockAnyKnown(n)) {
        meaning = U(sWholeUnread);
    } else if (trailer) {
        std::string hex;
        for (size_t i = 0; i < bytes.size(); ++i)
            hex += known[i] ? BytesToHex(&bytes[i], 1) : std::string("--");
        QString words;
        if (!trailerAccessKnown) {
            words = U(sAccessPartlyUnread);
        } else if (!conditions) {
            words = U(sAccessInconsistent);
            warn = true;
        } else {
            words = TrailerRightsWords(TrailerRightsOf((*conditions)[3]));
            const TrailerVerdict verdict = JudgeAccessBytes({t[6], t[7], t[8]});
            if (verdict != TrailerVerdict::Open) {
                words += QStringLiteral("; ") + TrailerVerdictWords(verdict);
                warn = true;
            }
        }
        meaning = U(sWholeTrailerFmt)
                      .arg(QString::fromStdString(hex.substr(0, 12)), QString::fromStdString(hex.substr(12, 8)),
                           QString::fromStdString(hex.substr(20, 12)), words);
    } else {
        if (m_dump.blockKnown(n))
            if (const std::optional<ValueBlock> v = DecodeValueBlock(bytes))
                meaning = U(sWholeValueFmt).arg(v->value).arg(static_cast<int>(v->address));
        if (n == 0)
            meaning += U(sSimManufacturer) + QStringLiteral("; ");
        if (conditions)
            meaning += DataRightsWords(DataRightsOf((*conditions)[static_cast<size_t>(n % 4)]));
        else if (trailerAccessKnown) {
            meaning += U(sAccessInconsistent);
            warn = true;
        }
    }
    QTableWidgetItem *m = tvDump->item(n, ColMeaning);
    m->setText(meaning);
    m->setToolTip(meaning);
    m->setForeground(warn ? QBrush(kWarningText) : QBrush());
}

void TfrmWholeCard::showDifference(const DumpDifference &diff, const QString &against)
{
    m_diff = diff;
    showDump();
    lbStatus->setText(U(sWholeComparedFmt).arg(against));
    ShowMsgW(diff.differingBlocks == 0
                 ? U(sWholeSameFile)
                 : U(sWholeDiffBlocksFmt).arg(U(sWholeDiffFmt).arg(diff.differingBlocks), differingBlockNames(diff)),
             MB_ICONINFORMATION);
}

// Throws SilentAbort after telling the operator, so callers go on without checking a result. One
// block with something known is enough, so a partly read card passes.
void TfrmWholeCard::requireDump() const
{
    for (int n = 0; n < CardDump::kBlocks; ++n)
        if (m_dump.blockAnyKnown(n))
            return;
    ShowMsg(U(sWholeNoDump), MB_ICONINFORMATION);
    throw SilentAbort{};
}

bool TfrmWholeCard::readCard(CardDump &into, bool showWhileReading)
{
    Main.RequireConnection();
    const int32_t flag = keyFlag();
    into = CardDump{};
    if (showWhileReading) {
        m_diff.reset();
        showDump();
    }
    DisabledWindows disabled;
    ScopeGuard enable([&] {
        disabled.enable();
        pbWhole->setValue(0);
    });
    pbWhole->setValue(0);

    // One receive buffer for the whole card, as the sector read has it.
    std::array<uint8_t, 100> buffer{};
    QElapsedTimer sincePump;
    sincePump.start();
    bool any = false;
    std::vector<int> unread;
    bool stopped = false;
    for (int s = 0; s < CardDump::kSectors && !stopped; ++s) {
        lbStatus->setText(U(sWholeReadingFmt).arg(s));
        bool whole = true;
        for (int b = 0; b < 4; ++b) {
            const int n = BlockNumber(s, b);
            const bool ok = ReadCardMessageRetry(Main.DeviceSession, Main.Lib, buffer.data(), n | flag);
            if (ok) {
                CardDump::Block block;
                std::copy_n(buffer.begin(), block.size(), block.begin());
                into.setBlock(n, block);
                // A card gives key A out as zeros: it was not read, and must not pass for the key.
                if (b == 3)
                    for (size_t i = 0; i < 6; ++i) {
                        into.blocks[static_cast<size_t>(n)][i] = 0;
                        into.known[static_cast<size_t>(n)][i] = false;
                    }
                any = true;
            } else {
                whole = false;
                // Without a card every further block fails the same way: one message, and stop.
                if (Main.Lib.GetRecentErrCode() == kErrNoCard) {
                    ShowResult(Format(sReadBlockFmt, s, b), false, true);
                    stopped = true;
                    break;
                }
            }
            if (showWhileReading) {
                m_dump = into;
                showBlock(n);
            }
            // The window keeps being painted while the card is read; painting after every block
            // would cost more than the reads themselves on a fast link. The progress bar paints
            // itself at once when its value moves, so it too moves only here.
            if (sincePump.elapsed() >= kPumpIntervalMs) {
                pbWhole->setValue(n + 1);
                op().processMessages();
                sincePump.restart();
            }
        }
        if (!whole)
            unread.push_back(s);
    }
    for (int s = unread.empty() ? 0 : unread.back() + 1; stopped && s < CardDump::kSectors; ++s)
        unread.push_back(s);
    op().beep(2500, 100);
    lbStatus->clear();
    if (any && showWhileReading) {
        QString text = U(sWholeReadDone);
        if (!unread.empty())
            text += QLatin1Char('\n') + U(sWholeUnreadSectorsFmt).arg(sectorList(unread));
        ShowMsg(text, MB_ICONINFORMATION);
    }
    return any;
}

// The full redraw at the end is needed although each block was drawn on arrival: the trailer is
// read last in its sector, so the three data rows above it were drawn before their access rights
// were known. When no block could be read, the window ends up with an empty dump.
void TfrmWholeCard::btnWholeReadClick()
{
    CardDump read;
    readCard(read, true);
    m_dump = read;
    showDump();
}

void TfrmWholeCard::btnWholeOpenClick()
{
    QString path;
    const std::optional<CardDump> dump = OpenDumpFile(this, m_dir, &path);
    // Without a dump from the file the current contents and any comparison stay as they were.
    if (!dump)
        return;
    setDump(*dump);
    lbStatus->setText(U(sWholeOpenedFmt).arg(path));
}

void TfrmWholeCard::btnWholeSaveClick()
{
    requireDump();
    QString suggested;
    // The card's UID in hex is offered as the file name; when it is not known the suggestion stays
    // empty.
    if (const auto uid = m_dump.uid())
        suggested = QString::fromStdString(BytesToHex(uid->data(), uid->size()));
    QString path;
    if (SaveDumpFile(this, m_dump, m_dir, suggested, &path))
        lbStatus->setText(U(sWholeSavedFmt).arg(path));
}

void TfrmWholeCard::btnWholeWriteClick()
{
    requireDump();
    const bool withTrailers = cbWithTrailers->isChecked();
    const CardWritePlan plan = PlanCardWrite(m_dump, withTrailers);
    // A trailer that would lock its sector stops the whole write before the card is touched.
    if (!plan.refused.empty()) {
        QString text = U(sWholeRefusedHead);
        for (const RefusedTrailer &r : plan.refused)
            text += QLatin1Char('\n') + U(sWholeRefusedFmt)
                                            .arg(r.sector)
                                            .arg(r.keyAUnread     ? U(sAccessKeyAUnread)
                                                 : r.partlyUnread ? U(sAccessPartlyUnread)
                                                                  : TrailerVerdictWords(r.verdict));
        ShowMsg(text, MB_ICONERROR);
        return;
    }
    if (plan.blocks.empty()) {
        ShowMsg(U(sWholeNothingToWrite), MB_ICONINFORMATION);
        return;
    }
    Main.RequireConnection();
    std::vector<int> trailerSectors;
    for (int n : plan.blocks)
        if (n % 4 == 3)
            trailerSectors.push_back(n / 4);
    const QString trailers =
        trailerSectors.empty() ? QString() : U(sWholeConfirmTrailersFmt).arg(sectorList(trailerSectors));
    const int dataBlocks = static_cast<int>(plan.blocks.size() - trailerSectors.size());
    if (ShowMsg(U(sWholeConfirmWriteFmt).arg(dataBlocks).arg(trailers), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;

    const int32_t flag = keyFlag();
    bool any = false;
    QElapsedTimer sincePump;
    sincePump.start();
    DisabledWindows disabled;
    ScopeGuard finish([&] {
        disabled.enable();
        // What the marks were measured against is no longer what the card holds.
        if (any && m_diff) {
            m_diff.reset();
            showDump();
        }
        op().beep(2500, 100);
        pbWhole->setValue(0);
        pbWhole->setRange(0, CardDump::kBlocks);
        lbStatus->clear();
        if (any)
            ShowMsg(U(sWholeWriteDone), MB_ICONINFORMATION);
    });
    pbWhole->setRange(0, static_cast<int>(plan.blocks.size()));
    pbWhole->setValue(0);
    for (int n : plan.blocks) {
        const int s = n / 4, b = n % 4;
        lbStatus->setText(U(sWholeWritingFmt).arg(s));
        const CardDump::Block &data = m_dump.blocks[static_cast<size_t>(n)];
        bool ok;
        if (b == 3) {
            const std::string text = BytesToHex(data.data(), data.size());
            ok = Main.Lib.WriteICCardPassWord(Main.DeviceSession.Handle, text.c_str(), n | flag);
        } else {
            ok = WriteCardMessageRetry(Main.DeviceSession, Main.Lib, data.data(), n | flag);
        }
        pbWhole->setValue(pbWhole->value() + 1);
        ShowResult(Format(sWriteBlockFmt, s, b), ok, true);
        if (ok)
            any = true;
        else if (Main.Lib.GetRecentErrCode() == kErrNoCard)
            break;
        if (sincePump.elapsed() >= kPumpIntervalMs) {
            op().processMessages();
            sincePump.restart();
        }
    }
}

// The check comes first, so no file is asked for when there is nothing to compare it with.
void TfrmWholeCard::actCompareFileExecute()
{
    requireDump();
    QString path;
    const std::optional<CardDump> other = OpenDumpFile(this, m_dir, &path);
    if (other)
        showDifference(CompareDumps(m_dump, *other), path);
}

// Reads into a local dump with showWhileReading off, so the window's contents remain one side of
// the comparison. When no block could be read, an earlier comparison stays on display.
void TfrmWholeCard::actCompareCardExecute()
{
    requireDump();
    CardDump card;
    if (readCard(card, false))
        showDifference(CompareDumps(m_dump, card), U(sWholeCardOnReader));
}
