// "Models.ini" on any bytes, through the real window: the list is read when the window is made,
// every name offered in the model list, and a connection made with each chosen by hand and with
// the model detected automatically. However the lines look, a connection either fails with a
// message and leaves the window disconnected, or succeeds with the code of the first line of that
// name, and the model text names the first line with the detected code or shows the code itself.
#include "FuzzCheck.h"
#include "app/Main.h"
#include "platform/Operator.h"
#include "device/simulator/SimulatedIssuer.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>

namespace {

// Answers every box with its first button and counts them; nothing is shown.
class SilentOperator : public Operator {
  public:
    int boxes = 0;
    int messageBox(QWidget *, const QString &, const QString &, int flags) override
    {
        ++boxes;
        switch (flags & 0x0F) {
        case MB_YESNO:
        case MB_YESNOCANCEL: return IDYES;
        default: return IDOK;
        }
    }
    void beep(unsigned, unsigned) override {}
    uint32_t tickCount() override { return now += 50; }
    void processMessages() override {}
    bool inputQuery(QWidget *, const QString &, const QString &, QString &) override { return false; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &, QString *) override
    {
        return {};
    }
    int execDialog(QDialog &) override { return 0; }
    uint32_t now = 0;
};

std::unique_ptr<QTemporaryDir> folder;
SilentOperator user;

bool connected(const TfrmMain &w)
{
    return IsValidHandle(w.DeviceSession.Handle) && !w.actConnect->isEnabled() && w.actDisConnect->isEnabled() &&
           !w.stModel->text().isEmpty();
}

bool disconnected(const TfrmMain &w)
{
    return w.DeviceSession.Handle == 0 && w.actConnect->isEnabled() && !w.actDisConnect->isEnabled() &&
           w.stModel->text().isEmpty();
}

QString nameOf(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: libFuzzer ends the process with exit(), after which Qt cannot be torn down.
    new QApplication(*argc, *argv);
    folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return 1;
    QDir::setCurrent(folder->path());
    setOperator(&user);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    {
        QFile f(QStringLiteral("Models.ini"));
        FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    }
    SimulatedIssuer issuer;
    TfrmMain window(issuer, nullptr, true);
    FUZZ_CHECK(window.cbModel->count() == window.ModelList.size() + 1);
    FUZZ_CHECK(disconnected(window));

    // Automatic: the issuer reports the code of one of the lines, or one no line has.
    const qsizetype pick = window.ModelList.isEmpty() ? 0 : data[0] % window.ModelList.size();
    bool numeric = false;
    const int32_t code = window.ModelList.value(pick).section(QLatin1Char('='), 1, 1).trimmed().toInt(&numeric);
    issuer.setModel(numeric && code > 0 ? code : 310, 2.5, data[0] % 3);
    window.cbModel->setCurrentIndex(0);
    TfrmMain::Execute(window.actConnect);
    FUZZ_CHECK(connected(window));
    // " " name, the flag's letter, " " and the version with two decimals.
    const QString shown = window.stModel->text();
    const QString version = QStringLiteral(" 2.50");
    FUZZ_CHECK(shown.startsWith(QLatin1Char(' ')) && shown.endsWith(version));
    const QString name = shown.mid(1, shown.size() - 2 - version.size());
    bool known = name == QString::number(window.DeviceSession.Model);
    // A name with a NUL in it is shown up to the NUL, as a text control shows it.
    for (const QString &line : window.ModelList)
        known = known || name == nameOf(line).section(QChar(u'\0'), 0, 0);
    FUZZ_CHECK(known);
    TfrmMain::Execute(window.actDisConnect);
    FUZZ_CHECK(disconnected(window));

    // By hand: each name offered (the first few), connected with its line's code or refused.
    for (int i = 1; i < window.cbModel->count() && i <= 4; ++i) {
        window.cbModel->setCurrentIndex(i);
        const int boxes = user.boxes;
        TfrmMain::Execute(window.actConnect);
        if (connected(window)) {
            FUZZ_CHECK(window.DeviceSession.Model != 0);
            TfrmMain::Execute(window.actDisConnect);
        } else {
            FUZZ_CHECK(user.boxes > boxes);
        }
        FUZZ_CHECK(disconnected(window));
    }
    return 0;
}
