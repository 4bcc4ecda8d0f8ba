#include "platform/Operator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QCloseEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <QUrl>

#include "platform/Beeper.h"
#include "platform/Language.h"
#include "platform/TL_Consts.h"

namespace {

// A box without an escape answer (Yes/No) ignores Esc and its close button: the operator must
// choose. Qt would otherwise take the single No button as the escape answer.
class ProgramMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;
    // Must be set to false before exec for a box that has to be answered with a button.
    bool escapeAnswers = true;

  protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!escapeAnswers && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        // Once a button has been clicked the close is let through; before that it is refused.
        if (!escapeAnswers && !clickedButton()) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }
};

// Qt's own file dialog rather than the desktop's: the desktop's follows the desktop's language,
// and the program's is Chinese. It opens large enough for its columns, within the screen.
QString runFileDialog(QFileDialog &dialog, QString *selectedFilter)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept,
                        StandardButtonText(dialog.acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                          : QDialogButtonBox::Open));
    dialog.setLabelText(QFileDialog::Reject, StandardButtonText(QDialogButtonBox::Cancel));
    QSize size(860, 520);
    if (const QScreen *screen =
            dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    if (auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        // Name takes what the size, type and date leave; those show whole.
        QHeaderView *header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().constFirst();
}

class QtOperator : public Operator {
  public:
    int messageBox(QWidget *owner, const QString &text, const QString &caption, int flags) override
    {
        ProgramMessageBox box(owner);
        box.setWindowTitle(caption);
        box.setText(text);
        switch (flags & 0xF0) {
        case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
        case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
        case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
        case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
        default: break;
        }
        switch (flags & 0x0F) {
        case 1: // OK, Cancel
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            // A Yes/No box has no Cancel: Esc and the close button do nothing.
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.escapeAnswers = false;
            break;
        default: box.setStandardButtons(QMessageBox::Ok); break;
        }
        LabelStandardButtons(box);
        // Modal to its owner only, so that the program's other windows (the simulated issuer's
        // above all) stay usable while a question is up.
        box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
        switch (box.standardButton(box.clickedButton())) {
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Ok: return IDOK;
        default: return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
        }
    }

    void beep(unsigned frequency, unsigned milliseconds) override { playTone(frequency, milliseconds); }

    uint32_t tickCount() override
    {
        // The clock starts at the first call, so that call returns about 0 and only differences
        // between two calls mean anything.
        static QElapsedTimer timer = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        // The count wraps after 2^32 ms, about 49.7 days. Unsigned 32-bit subtraction still gives
        // the right interval: 5 - 0xFFFFFFFB is 10.
        return static_cast<uint32_t>(timer.elapsed());
    }

    void processMessages() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

    void waitMessages(uint32_t milliseconds) override
    {
        if (milliseconds == 0) {
            processMessages();
            return;
        }
        // The whole time is waited, on the messages: one that comes sooner is handled and the
        // wait goes on. A loop that asks the library between waits would otherwise spin, since
        // every call's record posts a message that would end the next wait at once.
        QTimer wake;
        bool due = false;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        QObject::connect(&wake, &QTimer::timeout, [&due] { due = true; });
        wake.start(static_cast<int>(std::min<uint32_t>(milliseconds, std::numeric_limits<int>::max())));
        while (!due)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

    bool inputQuery(QWidget *owner, const QString &caption, const QString &prompt, QString &value) override
    {
        QInputDialog dialog(owner);
        dialog.setWindowTitle(caption);
        dialog.setLabelText(prompt);
        dialog.setTextValue(value);
        dialog.setOkButtonText(StandardButtonText(QDialogButtonBox::Ok));
        dialog.setCancelButtonText(StandardButtonText(QDialogButtonBox::Cancel));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        value = dialog.textValue();
        return true;
    }

    QString openFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter) override
    {
        QFileDialog dialog(owner, QString(), file.isEmpty() ? dir : QDir(dir).filePath(file), filter);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return runFileDialog(dialog, nullptr);
    }

    QString saveFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter,
                         QString *selectedFilter) override
    {
        QFileDialog dialog(owner, QString(), file.isEmpty() ? dir : QDir(dir).filePath(file), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (selectedFilter && !selectedFilter->isEmpty())
            dialog.selectNameFilter(*selectedFilter);
        return runFileDialog(dialog, selectedFilter);
    }

    int execDialog(QDialog &dialog) override { return dialog.exec(); }

    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }
};

QtOperator realOperator;
// Never null, so op() can dereference it unchecked.
Operator *current = &realOperator;

} // namespace

Operator &op()
{
    return *current;
}

// Gives the Qt backend even while another one is installed, so a replacement can pass calls on to
// it.
Operator &systemOperator()
{
    return realOperator;
}

// Only the pointer is stored: the caller keeps ownership and must keep the backend alive while it
// is installed. Null brings the Qt backend back.
void setOperator(Operator *backend)
{
    current = backend ? backend : &realOperator;
}
