/*
 * Puts a recording layer between the program and its device library and shows the recorded calls
 * in a table that can be filtered, cleared and saved. DeviceCallRecorder owns the record, the
 * library wrapped around it and the optional log, and TfrmDeviceCalls holds a reference to it, so
 * the recorder has to outlive the window. The table shows the unfiltered model directly and
 * changes to the proxy model while one operation is chosen. Saving walks whichever model is in the
 * table, so the file has the same rows.
 */
#include "app/DeviceCallWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Operator.h"
#include "platform/TL_Consts.h"
#include "settings/SettingsFile.h"
#include "widgets/DeviceCallModel.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

const QByteArray kBom("\xEF\xBB\xBF");

QString textTitles()
{
    QStringList titles;
    for (int c = 0; c < devicecalls::ColumnCount; ++c)
        titles << devicecalls::ColumnTitle(c);
    return titles.join(QLatin1Char('\t'));
}

} // namespace

DeviceCallRecorder::DeviceCallRecorder(DeviceLibrary &backend, SettingsFile *settings)
    : m_recording(backend, m_record), m_settings(settings)
{
    // startLog is called directly here, not setLogging, so restoring the kept choice does not
    // write it back to the settings.
    if (m_settings && m_settings->ReadBool(U(sIniSection), U(sKeyDeviceCallsLog), false))
        startLog();
}

DeviceCallRecorder::~DeviceCallRecorder()
{
    // m_log is declared after m_record and so is destroyed before it; detaching it here keeps the
    // record from holding a pointer to a freed log.
    m_record.setLog(nullptr);
}

QString DeviceCallRecorder::logPath() const
{
    if (!m_settings)
        return {};
    return QFileInfo(m_settings->fileName()).absolutePath() + QLatin1Char('/') + U(sDeviceCallsLogName);
}

void DeviceCallRecorder::startLog()
{
    // Callers check m_settings first, since logPath is empty without it. The header and failure
    // handler are in place before the record gets the log, so the first call written already finds
    // them.
    m_log = std::make_unique<DeviceCallLog>(logPath());
    m_log->header = textTitles().toUtf8();
    // Told once, after the call that met it has returned to its handler; the handler's work goes on.
    m_log->onFailure = [](const QString &message) {
        QTimer::singleShot(0, [message] { ShowMsgW(message, MB_ICONWARNING); });
    };
    m_record.setLog(m_log.get());
}

void DeviceCallRecorder::setLogging(bool on)
{
    if (on == logging() || (on && !m_settings))
        return;
    if (on) {
        startLog();
    } else {
        m_record.setLog(nullptr);
        m_log.reset();
    }
    // After a failed load the log still switches for this session, but the choice is not written
    // to the settings.
    if (m_settings && !m_settings->loadFailed())
        m_settings->WriteBool(U(sIniSection), U(sKeyDeviceCallsLog), on);
}

TfrmDeviceCalls::TfrmDeviceCalls(DeviceCallRecorder &recorder, QWidget *owner)
    : QWidget(owner, Qt::Window), m_recorder(recorder)
{
    setObjectName(QStringLiteral("frmDeviceCalls"));
    setWindowTitle(U(sDeviceCallsTitle));
    resize(900, 480);

    cbOperation = new QComboBox(this);
    cbOperation->setObjectName(QStringLiteral("cbOperation"));
    cbOperation->addItem(U(sDeviceCallsAllOps));
    for (const deviceops::OpSpec &shape : deviceops::kOps)
        cbOperation->addItem(QLatin1String(shape.name));
    auto *lbOperation = new QLabel(U(sDeviceCallsFilter), this);
    lbOperation->setBuddy(cbOperation);

    cbShowKeys = new QCheckBox(U(sDeviceCallsShowKeys), this);
    cbShowKeys->setObjectName(QStringLiteral("cbShowKeys"));
    // Both boxes get their state before the toggled handlers are connected below, so opening the
    // window neither changes the record nor restarts the log.
    cbShowKeys->setChecked(recorder.record().showSecrets());
    cbToFile = new QCheckBox(U(sDeviceCallsToFile), this);
    cbToFile->setObjectName(QStringLiteral("cbToFile"));
    cbToFile->setChecked(recorder.logging());
    cbToFile->setEnabled(!recorder.logPath().isEmpty());
    cbToFile->setToolTip(QDir::toNativeSeparators(recorder.logPath()));
    btnClear = new QPushButton(U(sDeviceCallsClear), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnSave = new QPushButton(U(sDeviceCallsSave), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    lbCount = new QLabel(this);
    lbCount->setObjectName(QStringLiteral("lbCount"));

    m_model = new DeviceCallModel(recorder.record(), this);
    m_shown = new QSortFilterProxyModel(this);
    m_shown->setFilterKeyColumn(devicecalls::Operation);
    tvCalls = new QTableView(this);
    tvCalls->setObjectName(QStringLiteral("tvCalls"));
    tvCalls->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvCalls->setWordWrap(false);
    tvCalls->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    showModel(m_model);

    auto *bar = new QHBoxLayout;
    bar->addWidget(lbOperation);
    bar->addWidget(cbOperation);
    bar->addWidget(cbShowKeys);
    bar->addWidget(cbToFile);
    bar->addStretch();
    bar->addWidget(lbCount);
    bar->addWidget(btnClear);
    bar->addWidget(btnSave);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(tvCalls);

    // activated comes only from the operator's own choice; code that sets the index has to call
    // cbOperationChange itself.
    connect(cbOperation, QOverload<int>::of(&QComboBox::activated), this,
            [this] { RunGuarded([this] { cbOperationChange(); }); });
    connect(cbShowKeys, &QCheckBox::toggled, this,
            [this](bool on) { RunGuarded([this, on] { m_recorder.record().setShowSecrets(on); }); });
    connect(cbToFile, &QCheckBox::toggled, this,
            [this](bool on) { RunGuarded([this, on] { m_recorder.setLogging(on); }); });
    connect(btnClear, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnClearClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { RunGuarded([this] { btnSaveClick(); }); });
    // The table follows the newest call unless the operator has scrolled up to read an older one.
    for (QAbstractItemModel *model :
         {static_cast<QAbstractItemModel *>(m_model), static_cast<QAbstractItemModel *>(m_shown)}) {
        // The position has to be read before the rows go in, because they raise the scroll bar's
        // maximum. With the bar at 40 of 40 the table follows; at 25 of 40 it stays where it is.
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [this, model] {
            const QScrollBar *bar = tvCalls->verticalScrollBar();
            m_follow = tvCalls->model() == model && bar->value() == bar->maximum();
        });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this, model] {
            // While a filter is on, m_model still signals its own inserts; only the model in the
            // table may scroll it or update the count here.
            if (tvCalls->model() != model)
                return;
            updateCount();
            if (m_follow)
                tvCalls->scrollToBottom();
        });
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TfrmDeviceCalls::updateCount);
        connect(model, &QAbstractItemModel::modelReset, this, &TfrmDeviceCalls::updateCount);
    }
    updateCount();
}

void TfrmDeviceCalls::showModel(QAbstractItemModel *model)
{
    tvCalls->setModel(model);
    tvCalls->horizontalHeader()->setStretchLastSection(false);
    // The resize mode is set on an existing header section, so the model must be in the view
    // first.
    tvCalls->horizontalHeader()->setSectionResizeMode(devicecalls::Arguments, QHeaderView::Stretch);
}

void TfrmDeviceCalls::updateCount()
{
    lbCount->setText(U(sDeviceCallsCountFmt).arg(tvCalls->model()->rowCount()));
}

void TfrmDeviceCalls::cbOperationChange()
{
    // The filter model follows the record only while a filter is chosen: its bookkeeping of a
    // full ring costs several times the record itself on every card of a batch.
    if (cbOperation->currentIndex() <= 0) {
        // The view leaves the proxy before the proxy loses its source, so the emptied model is not
        // shown in between.
        showModel(m_model);
        m_shown->setSourceModel(nullptr);
    } else {
        if (!m_shown->sourceModel())
            m_shown->setSourceModel(m_model);
        // Escaped and anchored, the name matches whole cells only: choosing Open would not let
        // OpenPort through.
        m_shown->setFilterRegularExpression(QRegularExpression(
            QLatin1Char('^') + QRegularExpression::escape(cbOperation->currentText()) + QLatin1Char('$')));
        if (tvCalls->model() != m_shown)
            showModel(m_shown);
    }
    updateCount();
}

void TfrmDeviceCalls::btnClearClick()
{
    m_recorder.record().clear();
    m_model->sync();
}

void TfrmDeviceCalls::btnSaveClick()
{
    m_model->sync();
    const QString textFilter = U(sDeviceCallsFilterText), csvFilter = U(sDeviceCallsFilterCsv);
    QString filter;
    QString path = op().saveFileName(this, m_saveDir, U(sDeviceCallsDefaultName),
                                     textFilter + QStringLiteral(";;") + csvFilter, &filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A csv or txt suffix decides the format; with any other or none the chosen filter does. So
    // calls.csv is CSV even under the text filter, and calls with no suffix under the CSV filter
    // becomes calls.csv.
    const bool csv = suffix == QLatin1String("csv") || (suffix != QLatin1String("txt") && filter == csvFilter);
    if (suffix.isEmpty())
        path += csv ? QStringLiteral(".csv") : QStringLiteral(".txt");
    m_saveDir = QFileInfo(path).absolutePath();

    // What is shown is what is saved: the calls of the chosen operation, keys as shown.
    const bool showSecrets = m_recorder.record().showSecrets();
    QByteArray content = csv ? kBom + devicecalls::CsvTitles() : textTitles().toUtf8() + '\n';
    const bool filtered = tvCalls->model() == m_shown;
    for (int row = 0; row < tvCalls->model()->rowCount(); ++row) {
        // m_model->call takes a row of the unfiltered model: with a filter on, shown row 0 may be
        // source row 7, so it is mapped back first.
        const DeviceCall *call = m_model->call(filtered ? m_shown->mapToSource(m_shown->index(row, 0)).row() : row);
        if (!call)
            continue;
        content +=
            csv ? devicecalls::CsvLine(*call, showSecrets) : devicecalls::TextLine(*call, showSecrets).toUtf8() + '\n';
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves an earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        ShowMsgW(U(sDeviceCallsSaveFailedFmt).arg(QDir::toNativeSeparators(path), file.errorString()), MB_ICONERROR);
}
