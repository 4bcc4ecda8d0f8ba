// The card list on the batch page: reloading it from the file, the caption that counts rows, the
// start button that follows the list, sorting by a column, type-ahead and choosing the file.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "widgets/CardListView.h"
#include "platform/TL_Consts.h"
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListModel.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {

QString U(const char *s)
{
    return QString::fromUtf8(s);
}

// The expected group box title, spelt out here. The first number is the selected row counted from
// 1, or 0 when no row is selected: row index 2 of three rows reads "(3/ 3)".
QString caption(int selected, int count)
{
    return QStringLiteral("卡号列表 (%1/ %2)").arg(selected).arg(count);
}

} // namespace

// The sort column and the collation locale are globals that outlive a window. They are set before
// a test makes its window, because the list is already sorted while the window starts up, and
// reset afterwards so that no test inherits them from another.
class BatchListTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        CardCollator::setLocaleName(QStringLiteral("zh_CN"));
        CardListSortColumn = 0;
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        CardCollator::setLocaleName({});
        CardListSortColumn = 0;
    }

    // The files must be in place before makeWindow(), since start-up reads them. A null `list`
    // writes no List.txt at all, while an empty but non-null one would write an empty file.
    TfrmMain &windowWith(const QByteArray &list)
    {
        writeFile("Models.ini", "TL-310=310\n");
        if (!list.isNull())
            writeFile("List.txt", list);
        return makeWindow();
    }

    // Reads a column through the model in the order the view shows, so it checks both the content
    // and the sorting.
    static QStringList column(const TfrmMain &w, int c)
    {
        QStringList r;
        for (int row = 0; row < w.CardListModel_->rowCount(); ++row)
            r << w.CardListModel_->index(row, c).data().toString();
        return r;
    }

    static void select(TfrmMain &w, int row) { w.lvCardList->setCurrentIndex(w.CardListModel_->index(row, 0)); }

    // The current row, or -1 when there is none, as an invalid index reports row -1.
    static int current(const TfrmMain &w) { return w.lvCardList->currentIndex().row(); }
};

// Card numbers sort as text, so 9, 100, 10 becomes 10, 100, 9 and not 9, 10, 100. The other
// columns have to move with their card number, the blanks around one name must be gone, and the
// header line must not turn up as a row.
TEST_F(BatchListTest, StartUpLoadsTheListSortedAndCountsItsRows)
{
    TfrmMain &w = windowWith(U("[卡号]\t工号\t姓名\n9\tE9\t张三\n100\tE100\t 王五 \n10\tE10\t李四\n").toUtf8());
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(w.edListFile->text(), "List.txt");
    EXPECT_EQ(column(w, 0), QStringList({"10", "100", "9"}));
    EXPECT_EQ(column(w, 1), QStringList({"E10", "E100", "E9"}));
    EXPECT_EQ(column(w, 2), QStringList({U("李四"), U("王五"), U("张三")}));
    EXPECT_EQ(w.CardListModel_->headerData(1, Qt::Horizontal).toString(), U("工号"));
    EXPECT_EQ(w.gbCardList->title(), caption(0, 3));
    EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
    // However the reload went, the view paints again and the busy cursor is gone.
    EXPECT_TRUE(w.lvCardList->updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    select(w, 2);
    EXPECT_EQ(w.gbCardList->title(), caption(3, 3));
    select(w, 0);
    EXPECT_EQ(w.gbCardList->title(), caption(1, 3));
}

// The list is sized and laid out while its page is hidden at start-up; shown, its columns have
// their widths and its rows their places.
TEST_F(BatchListTest, ColumnsAndRowsAreInPlaceWhenThePageIsShown)
{
    TfrmMain &w = windowWith(U("9\tE9\t张三\n100\tE100\t王五\n10\tE10\t李四\n").toUtf8());
    // Events are handled once before the page is turned, so that pending layout work runs while
    // the list is still hidden. CardListView::setCardList() silences the header in that state, and
    // the widths must nevertheless be right later.
    w.show();
    QCoreApplication::processEvents();
    w.PageControl1->setCurrentIndex(3);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.lvCardList->isVisible());
    const int widths[] = {90, 80, 100};
    int x = 0;
    // Header and cells are checked separately, because the header could know its widths while the
    // view still used an old layout. The left edges expected are 0, 90 and 170.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(w.lvCardList->header()->sectionSize(c), widths[c]) << c;
        EXPECT_EQ(w.lvCardList->header()->sectionPosition(c), x) << c;
        const QRect cell = w.lvCardList->visualRect(w.CardListModel_->index(2, c));
        EXPECT_EQ(cell.left(), x) << c;
        EXPECT_EQ(cell.width(), widths[c]) << c;
        x += widths[c];
    }
    const QRect first = w.lvCardList->visualRect(w.CardListModel_->index(0, 0));
    const QRect last = w.lvCardList->visualRect(w.CardListModel_->index(2, 0));
    EXPECT_GT(first.height(), 0);
    // Row heights are uniform, so the third row starts exactly two heights below the first.
    EXPECT_EQ(last.top(), first.top() + 2 * first.height());
    EXPECT_EQ(w.lvCardList->indexAt(last.center()).row(), 2);
}

// The header text counts as a header in the first line alone; anywhere else it is an ordinary row
// with its own employee number and name.
TEST_F(BatchListTest, HeaderLineIsSkippedOnlyAtTheTop)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        QStringList cardNos;
    };
    const QByteArray header = U("[卡号]\t工号\t姓名").toUtf8();
    // A byte-order mark or CRLF line ends must not hide the header, and its first title is enough
    // to recognise it. A header with nothing after it gives an empty list, and so a disabled start
    // button.
    const Case cases[] = {
        {"first line", header + "\n7\tE7\tN7\n", {"7"}},
        {"after a byte-order mark", "\xEF\xBB\xBF" + header + "\r\n7\tE7\tN7\r\n", {"7"}},
        {"header text only, no titles", U("[卡号]\n7\n").toUtf8(), {"7"}},
        {"second line", "7\tE7\tN7\n" + header + "\n", {"7", U("[卡号]")}},
        {"header alone", header, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TfrmMain &w = windowWith(c.bytes);
        QStringList cardNos = column(w, 0);
        // Both sides are sorted because this test does not care where the collation puts a bracket
        // relative to a digit.
        cardNos.sort();
        QStringList expected = c.cardNos;
        expected.sort();
        EXPECT_EQ(cardNos, expected);
        EXPECT_EQ(w.gbCardList->title(), caption(0, int(c.cardNos.size())));
        EXPECT_EQ(w.btnStartWriteCard->isEnabled(), !c.cardNos.isEmpty());
        // Drops this case's window before the next one is made; `w` must not be used after this.
        window.reset();
    }
    // The lambda only limits the scope of `w`. The window itself lives on in `window`, which the
    // checks below read.
    const int headerRow = [&] {
        TfrmMain &w = windowWith("7\tE7\tN7\n" + header + "\n");
        return int(column(w, 0).indexOf(U("[卡号]")));
    }();
    ASSERT_GE(headerRow, 0);
    EXPECT_EQ(window->CardListModel_->index(headerRow, 1).data().toString(), U("工号"));
    EXPECT_EQ(window->CardListModel_->index(headerRow, 2).data().toString(), U("姓名"));
}

// Three names that lead to no list: a file that does not exist, a folder, and an empty field. None
// of them may bring up a message, and each must clear the rows, the title and the button.
TEST_F(BatchListTest, MissingFileOrFolderEmptiesTheListWithoutAMessage)
{
    TfrmMain &w = windowWith("1\n2\n");
    ASSERT_EQ(w.CardListModel_->rowCount(), 2);
    select(w, 1);
    ASSERT_TRUE(QDir(dir.path()).mkdir("Folder.txt"));

    for (const char *name : {"none.txt", "Folder.txt", ""}) {
        SCOPED_TRACE(name);
        w.edListFile->setText(QString::fromLatin1(name));
        w.btnReadFile->click();
        EXPECT_TRUE(user.boxes.empty());
        EXPECT_EQ(w.CardListModel_->rowCount(), 0);
        EXPECT_EQ(w.gbCardList->title(), caption(0, 0));
        EXPECT_FALSE(w.btnStartWriteCard->isEnabled());
        // Only the button follows the list: the action and its menu entry stay.
        EXPECT_TRUE(w.actStartWriteCard->isEnabled());

        // Loading the good file again gives the next name a filled list to empty, and shows that
        // the button comes back.
        w.edListFile->setText(QStringLiteral("List.txt"));
        w.btnReadFile->click();
        EXPECT_EQ(w.CardListModel_->rowCount(), 2);
        EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
    }
}

// Start-up without a list file behaves like a reload of a missing one: no message, no rows, and
// only the button disabled.
TEST_F(BatchListTest, StartWithoutAListFile)
{
    TfrmMain &w = windowWith(QByteArray());
    EXPECT_TRUE(user.boxes.empty());
    EXPECT_EQ(w.CardListModel_->rowCount(), 0);
    EXPECT_EQ(w.gbCardList->title(), caption(0, 0));
    EXPECT_FALSE(w.btnStartWriteCard->isEnabled());
    EXPECT_TRUE(w.actStartWriteCard->isEnabled());
}

#ifdef __linux__
// Unlike a missing file, a failed read is reported, and the title and the button are expected to
// stay as they were: the model has no rows, yet the title still reads 2 of 3. Painting and the
// cursor must be restored on this path too.
TEST_F(BatchListTest, UnreadableFileIsReportedAndLeavesCaptionAndButton)
{
    TfrmMain &w = windowWith("1\n2\n3\n");
    select(w, 1);
    ASSERT_EQ(w.gbCardList->title(), caption(2, 3));

    // It exists and opens, but every read fails.
    w.edListFile->setText(QStringLiteral("/proc/self/mem"));
    w.btnReadFile->click();
    ASSERT_EQ(user.boxes.size(), 1u);
    EXPECT_EQ(user.boxes[0].caption, QApplication::applicationDisplayName());
    EXPECT_TRUE(user.boxes[0].text.contains(QStringLiteral("/proc/self/mem"))) << user.boxes[0].text.toStdString();
    EXPECT_EQ(w.CardListModel_->rowCount(), 0);
    EXPECT_EQ(w.gbCardList->title(), caption(2, 3));
    EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
    EXPECT_TRUE(w.lvCardList->updatesEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
#endif

// The selection stays with the row number, not with the card. Row 1 holds card 100 before the
// click; sorted by employee number the cards run 10, 9, 100, so row 1 then holds card 9 and the
// title still reads 2 of 3.
TEST_F(BatchListTest, ColumnClickSortsAndKeepsTheSelectedRowNumber)
{
    TfrmMain &w = windowWith(U("9\tB2\t丙\n10\tA1\t甲\n100\tC3\t乙\n").toUtf8());
    ASSERT_EQ(column(w, 0), QStringList({"10", "100", "9"}));
    select(w, 1);

    // Emitting the header's signal stands in for a mouse click on the title of the employee number
    // column.
    emit w.lvCardList->header()->sectionClicked(1);
    EXPECT_EQ(CardListSortColumn, 1);
    EXPECT_EQ(column(w, 1), QStringList({"A1", "B2", "C3"}));
    EXPECT_EQ(column(w, 0), QStringList({"10", "9", "100"}));
    EXPECT_EQ(current(w), 1);
    EXPECT_EQ(w.lvCardList->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(w.gbCardList->title(), caption(2, 3));

    // The sort column outlives a reload.
    w.btnReadFile->click();
    // The reload sorts by the employee number again but drops the selection, hence the 0 in the
    // title.
    EXPECT_EQ(column(w, 1), QStringList({"A1", "B2", "C3"}));
    EXPECT_EQ(w.gbCardList->title(), caption(0, 3));

    emit w.lvCardList->header()->sectionClicked(0);
    EXPECT_EQ(column(w, 0), QStringList({"10", "100", "9"}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(user.boxes.empty());
}

// Matching ignores case and looks at the card number alone: "ab9" is the employee number of x1 and
// must not be found. A search that finds nothing leaves the current row where it was.
TEST_F(BatchListTest, TypeAheadFindsCardNumbersFromTheRowAfterTheCurrentOne)
{
    // Sorted: ab1, Ab2, c1, d1, x1
    TfrmMain &w = windowWith("x1\tab9\nab1\nc1\nAb2\nd1\n");
    ASSERT_EQ(column(w, 0), QStringList({"ab1", "Ab2", "c1", "d1", "x1"}));

    struct Case {
        int current; // -1: none
        const char *typed;
        bool wraps;
        int found; // the current row afterwards
    };
    // From row 1, "ab" starts at row 2 and meets no match up to the end: with wrapping it arrives
    // at row 0, without it the current row stays 1. From row 4, "x" starts past the last row and,
    // when wrapping, comes round to row 4 itself.
    const Case cases[] = {
        {-1, "ab", true, 0}, {-1, "AB", false, 0}, {0, "ab", false, 1}, {1, "ab", true, 0},
        {1, "ab", false, 1}, {3, "aB", true, 0},   {3, "ab", false, 3}, {4, "x", false, 4},
        {4, "x", true, 4},   {2, "zz", true, 2},   {0, "ab9", true, 0}, {2, "D", true, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << "from " << c.current << " type " << c.typed << " wrap " << c.wraps);
        w.lvCardList->setCurrentIndex(c.current < 0 ? QModelIndex() : w.CardListModel_->index(c.current, 0));
        // The empty text ends the previous case's search. Otherwise "AB", following "ab" within
        // the typing interval, would be looked for as "abAB".
        w.lvCardList->keyboardSearch(QString());
        w.lvCardList->setSearchWraps(c.wraps);
        w.lvCardList->keyboardSearch(QString::fromLatin1(c.typed));
        EXPECT_EQ(current(w), c.found);
        EXPECT_EQ(w.gbCardList->title(), caption(c.found + 1, 5));
    }

    // A key typed into the view reaches the same search.
    w.lvCardList->setSearchWraps(true);
    // Starting on the last row, the search for "c" has to wrap to reach c1 in row 2.
    select(w, 4);
    w.lvCardList->keyboardSearch(QString());
    QTest::keyClick(w.lvCardList, Qt::Key_C);
    EXPECT_EQ(current(w), 2);
}

// With no rows, keyboardSearch() returns before it searches, so no index may become current.
TEST_F(BatchListTest, TypeAheadInAnEmptyListFindsNothing)
{
    TfrmMain &w = windowWith(QByteArray());
    w.lvCardList->keyboardSearch(QStringLiteral("a"));
    EXPECT_FALSE(w.lvCardList->currentIndex().isValid());
    EXPECT_EQ(w.gbCardList->title(), caption(0, 0));
}

// Adds nothing to its base; it gives the file dialog tests a suite name of their own.
class ChooseFileTest : public BatchListTest {};

// The operator answers with an absolute path, yet the field must show the bare name because the
// file lies in the working folder. The chosen list is loaded at once, without a click on the read
// button.
TEST_F(ChooseFileTest, FileInTheWorkingFolderKeepsOnlyItsName)
{
    TfrmMain &w = windowWith("1\n");
    writeFile("Other.txt", "5\n6\n");
    user.answerFile(QDir::current().filePath("Other.txt"));
    TfrmMain::Execute(w.actChooseFile);

    ASSERT_EQ(user.fileRequests.size(), 1u);
    // What the dialog was asked for matters too: it opens in the working folder with the current
    // file name preset and the card list filter first.
    EXPECT_EQ(user.fileRequests[0].dir, QDir::currentPath());
    EXPECT_EQ(user.fileRequests[0].file, "List.txt");
    EXPECT_EQ(user.fileRequests[0].filter,
              U("卡号列表文件 (*.lst *.txt);;列表文件 (*.lst);;文本文件 (*.txt);;所有文件 (*.*)"));
    EXPECT_EQ(w.edListFile->text(), "Other.txt");
    EXPECT_EQ(column(w, 0), QStringList({"5", "6"}));
    EXPECT_EQ(w.gbCardList->title(), caption(0, 2));
}

TEST_F(ChooseFileTest, FileElsewhereKeepsItsFullPath)
{
    TfrmMain &w = windowWith("1\n");
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    const QString path = other.filePath("Far.lst");
    {
        // The inner block closes the file, so its content is on disk before the window reads it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("7\n8\n9\n");
    }
    user.answerFile(path);
    TfrmMain::Execute(w.actChooseFile);
    EXPECT_EQ(w.edListFile->text(), QDir::toNativeSeparators(path));
    EXPECT_EQ(w.CardListModel_->rowCount(), 3);

    // The dialog opens where the program works, with the full path preset.
    user.answerFile(QString());
    TfrmMain::Execute(w.actChooseFile);
    ASSERT_EQ(user.fileRequests.size(), 2u);
    EXPECT_EQ(user.fileRequests[1].dir, QDir::currentPath());
    EXPECT_EQ(user.fileRequests[1].file, QDir::toNativeSeparators(path));
    // Cancelled: nothing changes.
    EXPECT_EQ(w.edListFile->text(), QDir::toNativeSeparators(path));
    EXPECT_EQ(w.CardListModel_->rowCount(), 3);
    EXPECT_TRUE(user.boxes.empty());
}

namespace {

// A file dialog that leaves the program in another working folder, as some do.
class WanderingOperator : public ScriptedOperator {
  public:
    QString wanderTo;
    QString openFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter) override
    {
        // The folder changes before the answer is given, so the window gets control back in the
        // wrong folder.
        QDir::setCurrent(wanderTo);
        return ScriptedOperator::openFileName(owner, dir, file, filter);
    }
};

} // namespace

TEST_F(ChooseFileTest, WorkingFolderIsRestoredAfterTheDialog)
{
    TfrmMain &w = windowWith("1\n");
    writeFile("Other.txt", "5\n");
    const QString cwd = QDir::currentPath();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    {
        WanderingOperator wandering;
        wandering.wanderTo = other.path();
        // The path is made absolute before the dialog wanders off, so it names the same file
        // afterwards.
        wandering.answerFile(QDir::current().filePath("Other.txt"));
        TfrmMain::Execute(w.actChooseFile);
    }
    // `wandering` ended with its block, so the fixture's own operator takes over again.
    setOperator(&user);
    EXPECT_EQ(QDir::currentPath(), cwd);
    // The bare name and the loaded row show that the folder was restored before the path was
    // shortened and the file read: seen from the other folder, the full path would have stayed.
    EXPECT_EQ(w.edListFile->text(), "Other.txt");
    EXPECT_EQ(column(w, 0), QStringList({"5"}));
}
