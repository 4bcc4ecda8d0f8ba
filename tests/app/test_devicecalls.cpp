// The window "设备调用记录" of the connection menu: the calls of an action appear while it runs,
// the filter by operation, the CSV file saved, and "写入文件" kept in the settings.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>

#include "app/DeviceCallWindow.h"
#include "platform/TL_Consts.h"
#include "settings/SettingsFile.h"
#include "support/CsvReader.h"
#include "support/WindowFixture.h"
#include "widgets/DeviceCallModel.h"

using namespace TL_Consts;
using ::testing::_;
using ::testing::Return;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

constexpr int32_t kH = 5;
constexpr int32_t kNewerModel = 310;

QAction *menuItem(QMenu *menu, const char *name)
{
    for (QAction *a : menu->actions())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

} // namespace

class DeviceCallWindowTest : public WindowFixture {
  protected:
    TfrmDeviceCalls &openRecord(TfrmMain &w)
    {
        QAction *item = menuItem(w.mnConnection, "actDeviceCalls");
        EXPECT_TRUE(item);
        if (!item)
            throw std::runtime_error("no menu item");
        EXPECT_EQ(item->text(), U(sMenuDeviceCalls));
        TfrmMain::Execute(item);
        EXPECT_TRUE(w.frmDeviceCalls && w.frmDeviceCalls->isVisible());
        return *w.frmDeviceCalls;
    }
};

TEST_F(DeviceCallWindowTest, CallsOfAnActionAppearWhileItRunsAndSaveAsCsv)
{
    TfrmMain &w = makeConnectedWindow(kH, kNewerModel);
    w.cbCardStyle->setCurrentIndex(0);
    w.cbCardStyleChange();
    w.meCardNo->setText(QStringLiteral("123"));
    w.meName->setText(QStringLiteral("AB"));
    w.meMoney->setText(QStringLiteral("1"));
    w.edTimes->setText(QStringLiteral("1"));
    TfrmDeviceCalls &calls = openRecord(w);

    // The card comes on the sixth look.
    int looks = 0;
    ON_CALL(mock, ReadICCard(kH, _, _, _, _, _)).WillByDefault([&](auto...) { return ++looks > 5; });
    ON_CALL(mock, ReadICCardEx(kH, _, _, _, _, _, _, _, _, _, _, _, _, _)).WillByDefault(Return(true));
    ON_CALL(mock, WriteICCardEx).WillByDefault(Return(true));
    std::vector<int> rowsSeen;
    user.onPump = [&] { rowsSeen.push_back(calls.model()->rowCount()); };
    TfrmMain::Execute(w.actWriteCardInfo);
    user.onPump = nullptr;
    QCoreApplication::processEvents();

    ASSERT_GE(rowsSeen.size(), 3u);
    EXPECT_LT(rowsSeen.front(), rowsSeen.back()) << "rows came while the action ran";
    EXPECT_LE(rowsSeen.back(), calls.model()->rowCount());
    bool written = false;
    for (int r = 0; r < calls.model()->rowCount(); ++r)
        written = written || calls.model()->call(r)->op == deviceops::Op::WriteICCardEx;
    EXPECT_TRUE(written) << "the write itself, after the card came";

    calls.cbOperation->setCurrentIndex(calls.cbOperation->findText(QStringLiteral("ReadICCard")));
    calls.cbOperationChange();
    ASSERT_EQ(calls.shown()->rowCount(), looks);

    user.answerSaveFile(dir.filePath(QStringLiteral("calls")), U(sDeviceCallsFilterCsv));
    calls.btnSave->click();
    QFile saved(dir.filePath(QStringLiteral("calls.csv")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the extension of the chosen format is added";
    const CsvText csv = ReadCsv(QString::fromUtf8(saved.readAll()).remove(QChar(0xFEFF)));
    ASSERT_EQ(csv.lines.size(), static_cast<size_t>(looks) + 1);
    EXPECT_EQ(csv.lines[0].value(devicecalls::Operation), U(sDeviceCallsColOp));
    for (size_t i = 1; i < csv.lines.size(); ++i) {
        EXPECT_EQ(csv.lines[i].size(), devicecalls::ColumnCount);
        EXPECT_EQ(csv.lines[i].value(devicecalls::Operation), "ReadICCard");
        EXPECT_EQ(csv.lines[i].value(devicecalls::Result), i < csv.lines.size() - 1 ? "0" : "1");
    }

    // As text: the same rows, tab-separated under the column titles.
    user.answerSaveFile(dir.filePath(QStringLiteral("calls")), U(sDeviceCallsFilterText));
    calls.btnSave->click();
    QFile text(dir.filePath(QStringLiteral("calls.txt")));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(text.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), looks + 1);
    EXPECT_EQ(lines[0].split('\t').value(devicecalls::Operation), U(sDeviceCallsColOp));
    EXPECT_EQ(lines[1].split('\t').value(devicecalls::Operation), "ReadICCard");

    calls.btnClear->click();
    EXPECT_EQ(calls.model()->rowCount(), 0);
}

TEST_F(DeviceCallWindowTest, WritingToFileIsKeptInTheSettingsAndGoesBesideThem)
{
    const QString ini = dir.filePath(QStringLiteral("tl310.ini"));
    {
        SettingsFile settings(ini);
        TfrmMain &w = makeWindow(nullptr, &settings);
        TfrmDeviceCalls &calls = openRecord(w);
        EXPECT_FALSE(calls.cbToFile->isChecked());
        calls.cbToFile->click();
        EXPECT_TRUE(settings.ReadBool(U(sIniSection), U(sKeyDeviceCallsLog), false));
        window.reset();
    }
    SettingsFile settings(ini);
    TfrmMain &w = makeWindow(nullptr, &settings);
    w.Lib.SetPortRWCardTimeOut(kH, 1234);
    QCoreApplication::processEvents();
    QFile log(dir.filePath(U(sDeviceCallsLogName)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << "logging again at the next start";
    EXPECT_TRUE(log.readAll().contains("milliseconds=1234"));
    EXPECT_EQ(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    EXPECT_TRUE(openRecord(w).cbToFile->isChecked());
    window.reset();
}
