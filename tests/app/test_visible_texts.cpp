// Every text the operator reads on the main window, as the window's real widgets show it, and
// what assistive tools are told of the windows.
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include "device/simulator/SimulatedIssuer.h"
#include "simwindow/SimulatorWindow.h"
#include "support/WindowFixture.h"
#include "widgets/CardListView.h"

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// Finds a label through its buddy link, not by position, so a passing test also shows that the
// label is tied to its field. Returns null when no label names the field, which callers must check
// before use.
QLabel *labelOf(QWidget *window, QWidget *field)
{
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->buddy() == field)
            return l;
    return nullptr;
}

// Keeps the display order, so a comparison also catches entries that have moved.
QStringList items(const QComboBox *c)
{
    QStringList r;
    for (int i = 0; i < c->count(); ++i)
        r << c->itemText(i);
    return r;
}

} // namespace

// Each test here builds its own window over an empty Models.ini, which avoids the missing-file box
// and leaves the model list with its automatic entry alone. Expected texts are written out in full
// and not taken from the program's constants, so a changed constant shows up as a failure.
class VisibleTexts : public WindowFixture {
  protected:
    void SetUp() override
    {
        // The base set-up comes first, so that writeFile works on a prepared fixture.
        WindowFixture::SetUp();
        writeFile("Models.ini", "");
    }
};

TEST_F(VisibleTexts, PagesGroupsAndMenus)
{
    TfrmMain &w = makeWindow();
    QStringList pages;
    for (int i = 0; i < w.PageControl1->count(); ++i)
        pages << w.PageControl1->tabText(i);
    // The page captions and the top-level menu captions are the same four texts in the same order;
    // a change to one belongs in both.
    EXPECT_EQ(pages, QStringList({U("联机操作"), U("发卡操作"), U("IC卡扇区读写"), U("批量发卡")}));

    QStringList menus;
    for (QAction *a : w.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({U("联机操作"), U("发卡操作"), U("IC卡扇区读写"), U("批量发卡")}));

    struct Group {
        const char *name, *caption;
    };
    // Titles are compared exactly, including the three leading spaces of gbGroupCheck.
    for (const Group &g :
         {Group{"GroupBox5", "联机"}, Group{"GroupBox1", "常用操作"}, Group{"GroupBox3", "扇区选择"},
          Group{"GroupBox2", "密码"}, Group{"GroupBox4", "单张发卡"}, Group{"gbGroupCheck", "   允许打卡分组"},
          Group{"GroupBox6", "Mifare One S50"}, Group{"GroupBox7", "IC卡初始化"}, Group{"GroupBox8", "发卡控制"}}) {
        auto *box = w.findChild<QGroupBox *>(g.name);
        // Stops at a missing box, since the next line would dereference a null pointer.
        ASSERT_NE(box, nullptr) << g.name;
        EXPECT_EQ(box->title(), U(g.caption)) << g.name;
    }
    // The card list's group carries the count caption from the start.
    EXPECT_TRUE(w.gbCardList->title().startsWith(U("卡号列表"))) << w.gbCardList->title().toStdString();
}

TEST_F(VisibleTexts, FieldLabels)
{
    TfrmMain &w = makeWindow();
    struct Row {
        const char *field, *label;
    };
    // Spacing and punctuation count: some labels are padded with ordinary spaces and others with
    // full-width ones, and both the ASCII and the full-width colon occur. Copy the text exactly
    // when changing a row.
    const Row rows[] = {
        {"cbComPort", "通讯端口:"},        {"cbComRate", "通讯速率:"},       {"cbModel", "机型"},
        {"edClock_id", "机号:"},           {"cbCardType", "IC卡类型:"},      {"cbSector", "使用扇区及块编号:"},
        {"cbPassword", "使用密码选择:"},   {"edDevicePwd", "IC卡设备密码:"}, {"edICCardPwdA", "IC卡密码A:"},
        {"edICCardPwdB", "IC卡密码B:"},    {"cbCardStyle", "卡号格式"},      {"meCardNo", "卡    号："},
        {"meName", "姓    名："},          {"meMoney", "金　　额："},        {"edTimes", "充值次数："},
        {"edOverPwd", "超额消费密码："},   {"cbGroupStation", "分组位置："}, {"edGroupId", "组　　别："},
        {"edSect0", "第 0 块:"},           {"edSect1", "第 1 块:"},          {"edSect2", "第 2 块:"},
        {"edSect3", "第 3 块(密码):"},     {"edListFile", "卡号列表文件:"},  {"cbCardStyleB", "卡号格式"},
        {"edBCardPwdA", "IC卡密码A:"},     {"edBCardPwdB", "IC卡密码B:"},    {"edBrushSpace", "发卡时间间隔(秒):"},
        {"edOverTime", "发卡超时间(秒):"}, {"edBatGroup", "组　　别："},
    };
    for (const Row &r : rows) {
        auto *field = w.findChild<QWidget *>(r.field);
        ASSERT_NE(field, nullptr) << r.field;
        QLabel *label = labelOf(&w, field);
        ASSERT_NE(label, nullptr) << r.field;
        EXPECT_EQ(label->text(), U(r.label)) << r.field;
    }
    // The sector number sits inside its label: "第", the field, "扇区".
    const QString sectorLabel = U("第       扇区");
    // This text is shown by two labels with the field between them. The first is the field's buddy
    // and must match the start of the text; the second must match its end.
    QLabel *before = labelOf(&w, w.edSectNo);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(sectorLabel.startsWith(before->text()) && before->text().trimmed() == U("第"));
    // A label can name one buddy and the field's link is used by the first, so the second is
    // searched for by its text among the labels of GroupBox6.
    bool after = false;
    for (QLabel *l : w.GroupBox6->findChildren<QLabel *>())
        after = after || (l != before && sectorLabel.endsWith(l->text()) && l->text().trimmed() == U("扇区"));
    EXPECT_TRUE(after);
    // Buttons that carry no action, and the list's columns.
    EXPECT_EQ(w.btnICSerialNo->text(), U("序列号"));
    EXPECT_EQ(w.sbSelFile->text(), U("..."));
    EXPECT_EQ(w.sbSelFile->toolTip(), U("选择文件"));
    EXPECT_EQ(w.btnReadFile->text(), U("读取(&R)"));
    QStringList columns;
    // The count comes from the model, so an added column makes the list longer and fails the
    // comparison.
    for (int i = 0; i < w.lvCardList->model()->columnCount(); ++i)
        columns << w.lvCardList->model()->headerData(i, Qt::Horizontal).toString();
    // The fourth column is the status of each row in this session's runs.
    EXPECT_EQ(columns, QStringList({U("卡号"), U("工号"), U("姓名"), U("状态")}));
}

TEST_F(VisibleTexts, ListItems)
{
    TfrmMain &w = makeWindow();
    // Both card style combos are checked against this one list, so single and batch issuing must
    // offer the same formats in the same order.
    const QStringList styles{U("标准IC卡格式"), U("长IC卡号格式"), U("新消费机IC卡格式")};
    QStringList stations;
    // Bytes 0 to 15 give 16 entries, and the block reserved for many-to-many groups makes 17. The
    // preselected index 6 is therefore the entry for byte 6.
    for (int i = 0; i <= 15; ++i)
        stations << U("第 %1 字节").arg(i);
    stations << U("多对多分组专用存储块");
    struct List {
        QComboBox *list;
        QStringList items;
        int chosen;
    };
    for (const List &l : {List{w.cbComRate, {"9600", "19200", "38400", "57600"}, 0}, List{w.cbModel, {U("自动")}, 0},
                          List{w.cbCardType, {U("Mifare 1 S50卡"), U("Mifare Line卡")}, 0},
                          List{w.cbPassword, {U("密码 A"), U("密码 B")}, 0}, List{w.cbCardStyle, styles, 0},
                          List{w.cbCardStyleB, styles, 0}, List{w.cbGroupStation, stations, 6}}) {
        EXPECT_EQ(items(l.list), l.items) << l.list->objectName().toStdString();
        EXPECT_EQ(l.list->currentIndex(), l.chosen) << l.list->objectName().toStdString();
    }
    const QStringList sectors = items(w.cbSector);
    // Sixteen sectors with three data blocks each would make 48 entries; block 0 of sector 0 is
    // left out, which gives 47. That is why the list opens with block 1 and sector 1 already
    // begins at index 2.
    ASSERT_EQ(sectors.size(), 47);
    EXPECT_EQ(sectors.first(), U("第 0 扇区, 第 1 块"));
    EXPECT_EQ(sectors.at(2), U("第 1 扇区, 第 0 块"));
    EXPECT_EQ(sectors.last(), U("第 15 扇区, 第 2 块"));
    w.cbCardType->setCurrentIndex(1);
    // Setting the index in code does not emit the combo's activated signal, so the handler is run
    // by hand. It replaces the 47 sector entries with the two page ranges of the other card type.
    w.cbCardTypeChange();
    EXPECT_EQ(items(w.cbSector), QStringList({U("数据区 2,3,A,B 页"), U("数值区4, 5 页")}));
}

// Assistive tools: the simulator's window is a window named by its title; the status panel and
// its progress bar have names.
TEST_F(VisibleTexts, AssistiveToolsMeetWindowsByRoleAndName)
{
    TfrmMain &w = makeWindow();
    // Declared before the simulator window that is built on it, so that it is destroyed after that
    // window.
    SimulatedIssuer issuer;
    SimulatorWindow sim(issuer, nullptr);
    // Qt owns the returned interface, so it is not deleted here. It can be null, hence the check
    // before its role is read.
    QAccessibleInterface *simIface = QAccessible::queryAccessibleInterface(&sim);
    ASSERT_NE(simIface, nullptr);
    EXPECT_EQ(simIface->role(), QAccessible::Window);
    EXPECT_EQ(simIface->text(QAccessible::Name), U("模拟发卡器"));
    // Only the presence of a name is required here, so its wording can change without breaking the
    // test.
    for (QWidget *named : std::initializer_list<QWidget *>{w.PB, w.Panel2}) {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(named);
        ASSERT_NE(iface, nullptr);
        EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty()) << named->objectName().toStdString();
    }
}
