// The record of cards written: a CSV file in the working folder that ties each card number to the
// card it went on, for single writes and batch runs alike.
#include "app/Main.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QUrl>

#include "batch/CardRecord.h"
#include "platform/Convert.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"

using namespace TL_Consts;

// The working folder is looked up on each call, so the label, the folder opener and the writer
// agree only while that folder stays the same.
QString TfrmMain::RecordFilePath() const
{
    return QDir::current().absoluteFilePath(QString::fromUtf8(sRecordFileName));
}

void TfrmMain::ShowRecordFile()
{
    const QString path = QDir::toNativeSeparators(RecordFilePath());
    lbRecordFile->setText(path);
    lbRecordFile->setToolTip(path);
}

void TfrmMain::actOpenRecordFolderExecute()
{
    op().openUrl(QUrl::fromLocalFile(QFileInfo(RecordFilePath()).absolutePath()));
}

CardRecordLine TfrmMain::RecordLine(const char *action, int styleItem, const QComboBox *styles) const
{
    CardRecordLine line;
    line.time = CardRecordTime();
    line.action = QString::fromUtf8(action);
    // A negative item, a list without a selection, gives an empty style and leaves the list
    // pointer untouched.
    line.style = styleItem >= 0 ? styles->itemText(styleItem) : QString();
    line.port = Format(sComPortFmt, DeviceSession.Port);
    // At least two upper-case hex digits: 10 becomes 0A.
    line.machineNo = QString::asprintf("%02X", unsigned(DeviceSession.ClockId));
    return line;
}

bool TfrmMain::RecordCard(const CardRecordLine &line, bool &recording)
{
    if (!recording)
        return true;
    const QString path = RecordFilePath();
    if (!RecordFile_ || RecordFile_->path() != path)
        RecordFile_ = std::make_unique<CardRecordFile>(path);
    QString error;
    if (RecordFile_->append(line, &error))
        return true;
    recording = false;
    return ShowMsg(QString::fromUtf8(sRecordWriteFailed).arg(QDir::toNativeSeparators(path), error),
                   MB_YESNO | MB_ICONWARNING) == IDYES;
}
