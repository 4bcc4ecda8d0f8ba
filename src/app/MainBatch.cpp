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
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <string>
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
    CardListModel_ = lvCardList->setCardList(CardList_);
    connect(lvCardList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { RunGuarded([this] { lvCardListChange(); }); });
    connect(lvCardList->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { RunGuarded([this, column] { lvCardListColumnClick(column); }); });
}

void TfrmMain::btnReadFileClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    lvCardList->setUpdatesEnabled(false);
    ScopeGuard restore([this] {
        lvCardList->setUpdatesEnabled(true);
        lvCardList->viewport()->update();
        QApplication::restoreOverrideCursor();
    });

    // The model's reset drops the rows and the selection, and ends also when the load fails.
    const CardListReadResult result = CardListModel_->loadFile(edListFile->text(), CardListPreload_.get());
    if (result.failed())
        throw UserError(result.message);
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
    BatchKeyRewrite = ConfirmKeyRewrite(edBCardPwdA->text(), edBCardPwdB->text());
    BatchKeyBlockCode = KeyBlockCode();
    int32_t interval = 0;
    if (!secondsToMs(StrToInt(edBrushSpace->text()), interval))
        refuseSeconds(edBrushSpace);
    int32_t timeOut = 0;
    if (!secondsToMs(StrToInt(edOverTime->text()), timeOut))
        refuseSeconds(edOverTime);
    BatchTimeOut = timeOut;
    const int32_t h = DeviceSession.Handle;
    Lib.SetPortRWCardTimeOut(h, BatchTimeOut);

    btnStartWriteCard->setEnabled(false);
    DisabledWindows disabled;
    ScopeGuard end([this, &disabled] {
        btnStartWriteCard->setEnabled(true);
        disabled.enable();
        lvCardList->setEnabled(true);
        op().beep(2500, 200);
    });

    const int start = std::max(selectedRow(lvCardList), 0);
    const int rows = CardListModel_->rowCount();
    for (int i = start; i < rows; ++i) {
        const QModelIndex row = CardListModel_->index(i, CardListModel::CardNoColumn);
        lvCardList->selectionModel()->setCurrentIndex(row,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        lvCardList->scrollTo(row);
        const QString cardNo = CardList_->cardNo(i);
        const QString name = CardList_->name(i);

        const int answer = ShowMsgW(Format(sBatchQuestionFmt, cardNo.toUtf8().constData(), name.toUtf8().constData()),
                                    MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES) {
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
                const std::string local = CardNameToLocal(name.toStdU16String());
                const QByteArray nameBytes(local.data(), static_cast<qsizetype>(local.size()));
                if (WriteBatchCardData(toCodePage(cardNo), nameBytes, 0, 0, -1, 0, style)) {
                    op().beep(2500, 150);
                    if (IsExtendedModel(DeviceSession.Model))
                        Lib.SetClockState(h, 2);
                    break;
                }
                const int retry = ShowMsg(U(sWriteRetry), MB_YESNOCANCEL | MB_ICONERROR);
                if (retry == IDYES)
                    continue;
                if (retry == IDNO)
                    break;
                return;
            }
        }

        // The pause after every row lets the operator take the card away; the window keeps
        // painting meanwhile.
        const uint32_t t0 = op().tickCount();
        do {
            op().processMessages();
        } while (static_cast<uint32_t>(op().tickCount() - t0) < static_cast<uint32_t>(interval));
    }
}
