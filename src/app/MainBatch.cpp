// The card list on the batch page and the batch run.
#include "app/Main.h"
#include "platform/SystemText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DisabledWindows.h"
#include "widgets/CardListView.h"
#include "platform/Convert.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "batch/CardList.h"
#include "batch/CardListModel.h"
#include "batch/CardListPreload.h"
#include "batch/BatchCheck.h"
#include "batch/CardRecord.h"
#include "widgets/BatchCheckDialog.h"
#include "cards/CardNames.h"
#include "cards/CardRules.h"

using namespace TL_Consts;
using namespace CardRules;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The selected row of the list, or -1.
int selectedRow(const QTreeView *view)
{
    const QItemSelectionModel *selection = view->selectionModel();
    if (!selection)
        return -1;
    const QModelIndexList rows = selection->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// The open dialog's filter in Qt's form. Qt takes the patterns from the parentheses at the end
// of a choice's title and separates them by spaces, so a title that already lists its patterns
// gets them in that form; the others get the patterns added.
QString openDialogFilter()
{
    const QStringList parts = U(sOpenDialogFilter).split(QLatin1Char('|'));
    QStringList choices;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString title = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const qsizetype open = title.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && title.endsWith(QLatin1Char(')')))
            title = title.left(open).trimmed();
        choices << QStringLiteral("%1 (%2)").arg(title, patterns);
    }
    return choices.join(QStringLiteral(";;"));
}

// Seconds from a batch field as milliseconds, or nothing when the run cannot use them: a
// negative count, or one whose milliseconds do not fit the library's signed 32-bit argument.
bool secondsToMs(int32_t seconds, int32_t &ms)
{
    if (seconds < 0 || seconds > std::numeric_limits<int32_t>::max() / 1000)
        return false;
    ms = seconds * 1000;
    return true;
}

[[noreturn]] void refuseSeconds(QLineEdit *field)
{
    if (field->isEnabled() && field->isVisible())
        field->setFocus();
    field->selectAll();
    throw UserError(U(sIntervalInvalid));
}

} // namespace

void TfrmMain::CreateCardList()
{
    CardList_ = std::make_shared<CardList>();
    // Before the batch page is built the model waits for its view, the list read into it.
    CardListModel_ = CardListView::makeModel(*CardList_, this);
    if (lvCardList)
        showCardListInView();
}

void TfrmMain::showCardListInView()
{
    lvCardList->showModel(CardListModel_, CardList_);
    connect(lvCardList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RunGuarded([this] { lvCardListChange(); }); });
    connect(lvCardList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunGuarded([this, column] { lvCardListColumnClick(column); }); });
}

void TfrmMain::btnReadFileClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (lvCardList)
        lvCardList->setUpdatesEnabled(false);
    ScopeGuard restore([this] {
        if (lvCardList) {
            lvCardList->setUpdatesEnabled(true);
            lvCardList->viewport()->update();
        }
        QApplication::restoreOverrideCursor();
    });

    // The model's reset drops the rows and the selection, and ends also when the load fails.
    // Start-up reads the list before the batch page with its file field may be built.
    const QString fileName = edListFile ? edListFile->text() : U(sDefaultListFile);
    const CardListReadResult result = CardListModel_->loadFile(fileName, CardListPreload_.get());
    // The statuses of earlier runs went with the old list; so does the word on the last run.
    lbBatchSummary->clear();
    if (result.failed())
        throw UserError(result.message);
    cardListReadAtStart_ = !lvCardList;
    if (!lvCardList)
        return;
    lvCardListChange();
    btnStartWriteCard->setEnabled(!CardList_->isEmpty());
}

void TfrmMain::actChooseFileExecute()
{
    const QString cwd = QDir::currentPath();
    const QString chosen = op().openFileName(this, cwd, edListFile->text(), openDialogFilter());
    if (chosen.isEmpty())
        return;
    QDir::setCurrent(cwd);
    const QFileInfo info(chosen);
    edListFile->setText(info.absolutePath() == cwd ? info.fileName()
                                                   : QDir::toNativeSeparators(info.absoluteFilePath()));
    btnReadFileClick();
}

void TfrmMain::lvCardListChange()
{
    gbCardList->setTitle(Format(sCardListCaptionFmt, selectedRow(lvCardList) + 1, CardList_ ? CardList_->size() : 0));
}

void TfrmMain::lvCardListColumnClick(int column)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ScopeGuard restore([] { QApplication::restoreOverrideCursor(); });
    // Rows keep their numbers through the sort: the selected number stays selected and shows
    // whatever entry sorted into its place, so the caption stays as it is.
    CardListModel_->sort(column);
}

void TfrmMain::actStartWriteCardExecute()
{
    RequireConnection();
    // Keys that cannot go into a trailer are not asked about: the check below lists them and the
    // run does not start.
    const std::optional<BatchCheck::Finding> keys =
        BatchCheck::CheckKeys(edBCardPwdA->text(), edBCardPwdB->text(), edDevicePwd->text());
    BatchKeyRewrite = keys ? false : ConfirmKeyRewrite(edBCardPwdA->text(), edBCardPwdB->text());
    BatchKeyBlockCode = KeyBlockCode();
    int32_t interval = 0;
    if (!secondsToMs(StrToInt(edBrushSpace->text()), interval))
        refuseSeconds(edBrushSpace);
    int32_t timeOut = 0;
    if (!secondsToMs(StrToInt(edOverTime->text()), timeOut))
        refuseSeconds(edOverTime);
    const int start = std::max(selectedRow(lvCardList), 0);
    // The list is checked before the library is told anything, so that stopping here leaves the
    // issuer exactly as it was.
    if (!ConfirmBatchList(start, cbCardStyleB->currentIndex(), keys))
        return;
    BatchTimeOut = timeOut;
    const int32_t h = DeviceSession.Handle;
    Lib.SetPortRWCardTimeOut(h, BatchTimeOut);

    const int rows = CardListModel_->rowCount();
    // The first row this run has not given a status yet; when the run ends, it and the rows
    // after it were not reached.
    int next = start;
    int written = 0, skipped = 0, failed = 0;
    auto mark = [this, &next](int row, CardListModel::RowStatus status) {
        CardListModel_->setRowStatus(row, status);
        next = row + 1;
    };
    bool recording = true;
    // The serials of the cards this run wrote, with the card number each got.
    std::map<int64_t, QString> writtenSerials;

    btnStartWriteCard->setEnabled(false);
    DisabledWindows disabled;
    ScopeGuard end([&] {
        CardListModel_->setRowStatus(next, rows - 1, CardListModel::RowStatus::NotReached);
        lbBatchSummary->setText(Format(sBatchSummaryFmt, written, skipped, failed));
        btnStartWriteCard->setEnabled(true);
        disabled.enable();
        lvCardList->setEnabled(true);
        op().beep(2500, 200);
    });

    for (int i = start; i < rows; ++i) {
        const QModelIndex row = CardListModel_->index(i, CardListModel::CardNoColumn);
        lvCardList->selectionModel()->setCurrentIndex(row,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lvCardList->scrollTo(row);
        const QString cardNo = CardList_->cardNo(i);
        const QString name = CardList_->name(i);

        // Asked again after a card that this run has just written was offered for the row.
        bool ask = true;
        while (ask) {
            ask = false;
            const int answer =
                ShowMsgW(Format(sBatchQuestionFmt, cardNo.toUtf8().constData(), name.toUtf8().constData()),
                         MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDCANCEL)
                return;
            if (answer != IDYES) {
                mark(i, CardListModel::RowStatus::Skipped);
                ++skipped;
                break;
            }
            const int styleItem = cbCardStyleB->currentIndex();
            const int32_t style = StyleCodeForItem(styleItem);
            if (IsNumericStyle(styleItem)) {
                switch (CheckBatchCardNo(TryStrToInt64(cardNo))) {
                case CardNoCheck::NotANumber: ShowMsg(U(sCardNoNotNumber), MB_ICONWARNING); return;
                case CardNoCheck::TooLarge: ShowMsg(U(sCardNoTooLarge), MB_ICONWARNING); return;
                case CardNoCheck::Ok: break;
                }
            }
            for (;;) {
                // The serial is read while the card is surely the one about to be written, and it
                // tells a card still on the reader from the last row apart from a fresh one.
                std::optional<int64_t> serial;
                bool cardThere = true;
                if (cbRecordSerial->isChecked()) {
                    serial = WaitForCardSerial();
                    cardThere = serial.has_value();
                    if (serial) {
                        if (const auto it = writtenSerials.find(*serial); it != writtenSerials.end()) {
                            ShowMsgW(Format(sCardJustWrittenFmt, it->second.toUtf8().constData()), MB_ICONWARNING);
                            ask = true;
                            break;
                        }
                    }
                }
                const std::string local = CardNameToLocal(name.toStdU16String());
                const QByteArray nameBytes(local.data(), static_cast<qsizetype>(local.size()));
                if (cardThere && WriteBatchCardData(toCodePage(cardNo), nameBytes, 0, 0, -1, 0, style)) {
                    op().beep(2500, 150);
                    if (IsExtendedModel(DeviceSession.Model))
                        Lib.SetClockState(h, 2);
                    mark(i, CardListModel::RowStatus::Written);
                    ++written;
                    if (serial)
                        writtenSerials.emplace(*serial, cardNo);
                    // The line is on the disk before the next card is offered.
                    CardRecordLine line = RecordLine(sRecordActionBatch, styleItem, cbCardStyleB);
                    // What went to the card, not what the list asked for.
                    line.cardNo = fromCodePage(std::string_view(toCodePage(cardNo).constData()));
                    line.employeeNo = CardList_->employeeNo(i);
                    line.name = fromCodePage(CardNameFromLocal(local));
                    line.money = QStringLiteral("0.0");
                    line.times = QStringLiteral("0");
                    if (serial)
                        line.serialNo = QString::number(*serial);
                    if (!RecordCard(line, recording))
                        return;
                    break;
                }
                const int retry = ShowMsg(U(sWriteRetry), MB_YESNOCANCEL | MB_ICONERROR);
                if (retry == IDYES)
                    continue;
                mark(i, CardListModel::RowStatus::Failed);
                ++failed;
                if (retry == IDNO)
                    break;
                return;
            }
        }

        // The pause after every row lets the operator take the card away; the window keeps
        // painting meanwhile, and the process sleeps while no message comes.
        const uint32_t t0 = op().tickCount();
        uint32_t elapsed = 0;
        do {
            op().waitMessages(static_cast<uint32_t>(interval) - elapsed);
            elapsed = static_cast<uint32_t>(op().tickCount() - t0);
        } while (elapsed < static_cast<uint32_t>(interval));
    }
}

std::optional<int64_t> TfrmMain::WaitForCardSerial()
{
    // As the write's own card wait: the window keeps its messages, the issuer is asked until a
    // card answers or the run's time-out has passed.
    const uint32_t start = op().tickCount();
    bool first = true;
    do {
        if (std::exchange(first, false))
            op().processMessages();
        else
            op().waitMessages(kCardPollMs);
        int64_t serial = 0;
        if (Lib.ReadICCardSerialNo(DeviceSession.Handle, &serial, 1))
            return serial;
    } while (static_cast<uint32_t>(op().tickCount() - start) <= static_cast<uint32_t>(BatchTimeOut));
    return std::nullopt;
}

bool TfrmMain::ConfirmBatchList(int startRow, int styleItem, const std::optional<BatchCheck::Finding> &keys)
{
    using namespace BatchCheck;
    std::vector<Finding> findings =
        CheckRows(*CardList_, startRow, styleItem, [](const QString &text) { return TryStrToInt64(text); });
    const int rowFindings = static_cast<int>(findings.size());
    if (keys)
        findings.insert(findings.begin(), *keys);
    if (findings.empty())
        return true;

    // Rows are named by their line in the file, which is where the operator mends them.
    auto problemText = [this, styleItem](const Finding &f) {
        QStringList parts;
        if (f.problems & CardNoNotANumber)
            parts << U(sCheckNotANumber);
        if (f.problems & CardNoTooLarge)
            parts << U(sCheckTooLarge);
        if (f.problems & CardNoTooLong)
            parts << Format(sCheckCardNoTooLongFmt, CardNoMaxLength(styleItem));
        if (f.problems & DuplicateCardNo)
            parts << Format(sCheckDuplicateFmt, CardList_->fileLine(f.duplicateOf));
        if (f.problems & NameNotGb2312)
            parts << U(sCheckNameNotGb2312);
        if (f.problems & NameTooLong)
            parts << Format(sCheckNameTooLongFmt, kMaxNameLength);
        if (f.problems & KeyANotKeyText)
            parts << U(sCheckKeyANotKeyText);
        if (f.problems & KeyBNotKeyText)
            parts << U(sCheckKeyBNotKeyText);
        return parts.join(U(sCheckProblemSeparator));
    };
    const CardList &list = *CardList_;
    const QString intro = keys ? U(sCheckIntroKeys) : Format(sCheckIntroFmt, startRow + 1, list.size(), rowFindings);
    BatchCheckDialog dialog(this, intro, static_cast<int>(findings.size()), [&](int line, int column) {
        const Finding &f = findings[size_t(line)];
        if (f.row == kKeysRow)
            return column == 0 ? U(sCheckKeysRow) : column == 3 ? problemText(f) : QString();
        switch (column) {
        case 0: return QString::number(list.fileLine(f.row));
        case 1: return list.cardNo(f.row);
        case 2: return list.name(f.row);
        default: return problemText(f);
        }
    });
    // Keys that cannot be written would leave every card with its holder data and its old keys.
    dialog.btnStart->setEnabled(!keys);
    return op().execDialog(dialog) == QDialog::Accepted && !keys;
}
