// The table model behind the card list view, watched by Qt's model tester throughout.
#include "batch/CardList.h"
#include "batch/CardListCompare.h"
#include "batch/CardListModel.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function pointer and can't reach the fixture.
// SetUp empties the list and TearDown checks it.
QStringList testerComplaints;

void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings and anything graver are kept whatever their source, so an unrelated Qt warning
    // during a test fails it too.
    if (type != QtDebugMsg && type != QtInfoMsg)
        testerComplaints << message;
}

class CardListModelTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        CardCollator::setLocaleName("zh_CN");
        CardListSortColumn = 0;
        testerComplaints.clear();
        // Installed before the tester is created, so that complaints raised while it is being
        // constructed are caught as well.
        previousHandler = qInstallMessageHandler(collectWarnings);
        // In Warning mode the tester reports through Qt's message system, which is how its
        // findings reach collectWarnings. The model is its parent and deletes it, so TearDown must
        // not.
        tester = new QAbstractItemModelTester(&model, QAbstractItemModelTester::FailureReportingMode::Warning, &model);
    }
    void TearDown() override
    {
        // The old handler comes back before the check. The model and its tester are destroyed
        // after TearDown, when nothing is collected any more.
        qInstallMessageHandler(previousHandler);
        EXPECT_TRUE(testerComplaints.isEmpty()) << testerComplaints.join('\n').toStdString();
        CardCollator::setLocaleName({});
        CardListSortColumn = 0;
    }

    // Each call overwrites the same List.txt. The file is closed when f goes out of scope on
    // return, so the bytes are on disk before the caller loads the path.
    QString write(const QByteArray &bytes)
    {
        const QString path = dir.filePath("List.txt");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QString text(int row, int column) const { return model.data(model.index(row, column)).toString(); }

    QTemporaryDir dir;
    CardList list;
    // Must stay below list, which its initializer uses: members are built in order of declaration
    // and destroyed in reverse.
    CardListModel model{list};
    QAbstractItemModelTester *tester = nullptr;
    QtMessageHandler previousHandler = nullptr;
    // A heading line, then four entries in an order that no sort gives. By card number they become
    // 10, 9, ab1, AB2; by employee number or by name ab1, 10, 9, AB2.
    const QByteArray sample =
        QStringLiteral("[卡号]\t工号\t姓名\n9\tE3\t张三\nab1\tE1\t李四\n10\tE2\t王五\nAB2\tE4\t赵六\n").toUtf8();
};

TEST_F(CardListModelTest, ShowsTheLoadedListInThreeColumns)
{
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const CardListReadResult result = model.loadFile(write(sample));
    EXPECT_EQ(result.status, CardListReadResult::Loaded);
    EXPECT_EQ(resets.count(), 1);

    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 4);
    // A valid parent has no rows beneath it, as Qt expects of a table; otherwise views would take
    // the cells for tree nodes.
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    model.setHeaderTitles({QStringLiteral("卡号"), QStringLiteral("工号"), QStringLiteral("姓名")});
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("卡号"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("工号"));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("姓名"));
    // Sorted by card number as text, letters without regard to case.
    EXPECT_EQ(text(0, 0), "10");
    EXPECT_EQ(text(1, 0), "9");
    EXPECT_EQ(text(2, 0), "ab1");
    EXPECT_EQ(text(3, 0), "AB2");
    EXPECT_EQ(text(3, 1), "E4");
    EXPECT_EQ(text(3, 2), QStringLiteral("赵六"));
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DecorationRole).isValid());
    // Row 4 is one past the last of the four rows.
    EXPECT_FALSE(model.data(model.index(4, 0)).isValid());
}

TEST_F(CardListModelTest, SortingKeepsTheSelectedRowNumber)
{
    model.loadFile(write(sample));
    QItemSelectionModel selection(&model);
    // Row 1 is card 9 at this point.
    selection.setCurrentIndex(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QSignalSpy before(&model, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy after(&model, &QAbstractItemModel::layoutChanged);

    // Card 9 (张三) moves to row 2, yet the current index stays on row 1, which now shows 王五. The
    // selection keeps its position and does not follow the entry.
    model.sort(2); // 李四, 王五, 张三, 赵六
    EXPECT_EQ(CardListSortColumn, 2);
    EXPECT_EQ(before.count(), 1);
    EXPECT_EQ(after.count(), 1);
    EXPECT_EQ(selection.currentIndex().row(), 1);
    EXPECT_EQ(text(1, 2), QStringLiteral("王五"));
    EXPECT_EQ(text(0, 0), "ab1");

    // Columns outside the three change nothing, not even the sort column.
    model.sort(-1);
    model.sort(3);
    // Still the one signal from sort(2), so the two ignored calls did not announce a layout change
    // either.
    EXPECT_EQ(after.count(), 1);
    EXPECT_EQ(CardListSortColumn, 2);

    // The sort column outlives a reload.
    model.loadFile(write(sample));
    // Row 0 would be 王五 (card 10) if loading had gone back to sorting by card number.
    EXPECT_EQ(text(0, 2), QStringLiteral("李四"));
}

TEST_F(CardListModelTest, ReloadOfAMissingOrUnreadableFileEmptiesTheList)
{
    model.loadFile(write(sample));
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // A failed load also drops the rows of the previous one, so the view can't go on showing a
    // list that is no longer there.
    EXPECT_EQ(model.loadFile(dir.filePath("none.txt")).status, CardListReadResult::Missing);
    EXPECT_EQ(model.rowCount(), 0);

    model.loadFile(write(sample));
#ifdef __linux__
    // This file opens, but reading from its start fails because address zero is not mapped. That
    // reaches the read error, which a missing file can't.
    const CardListReadResult result = model.loadFile("/proc/self/mem");
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(model.rowCount(), 0);
#endif
    model.loadFile(write(sample));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
    // Four calls reset the model on every platform: the missing file, two good loads and clear.
    // The Linux block adds a fifth, hence a lower bound.
    EXPECT_GE(resets.count(), 4);
}

TEST_F(CardListModelTest, MatchSearchesCardNumbersLikeTheListView)
{
    model.loadFile(write(sample)); // 10, 9, ab1, AB2
    const auto startsWith = Qt::MatchFlags(Qt::MatchStartsWith);
    const auto wrap = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap);
    auto rows = [&](const QModelIndexList &found) {
        QList<int> r;
        for (const QModelIndex &i : found)
            r << i.row();
        return r;
    };
    EXPECT_EQ(rows(model.match(model.index(0, 0), Qt::DisplayRole, "AB", 1, startsWith)), QList<int>{2});
    // The search begins at row 3 (AB2) and runs off the end; ab1 in row 2 is found only with the
    // wrap flag below.
    EXPECT_EQ(rows(model.match(model.index(3, 0), Qt::DisplayRole, "ab1", 1, startsWith)), QList<int>{});
    EXPECT_EQ(rows(model.match(model.index(3, 0), Qt::DisplayRole, "ab1", 1, wrap)), QList<int>{2});
    // MatchFixedString wants the whole number, so "ab" finds nothing while "ab2" finds AB2 in the
    // other case.
    EXPECT_EQ(rows(model.match(model.index(0, 0), Qt::DisplayRole, "ab", 1, Qt::MatchFixedString)), QList<int>{});
    EXPECT_EQ(rows(model.match(model.index(0, 0), Qt::DisplayRole, "ab2", 1, Qt::MatchFixedString)), QList<int>{3});
    // Both ab1 and AB2 contain a "b", but this kind of match is not supported and gives an empty
    // result.
    EXPECT_EQ(rows(model.match(model.index(0, 0), Qt::DisplayRole, "b", 1, Qt::MatchContains)), QList<int>{});
    // Names are not searched.
    EXPECT_EQ(rows(model.match(model.index(0, 0), Qt::DisplayRole, QStringLiteral("张"), 1, wrap)), QList<int>{});
}

TEST_F(CardListModelTest, TypingInTheViewSelectsTheMatchingRow)
{
    model.loadFile(write(sample));
    QTreeView view;
    view.setModel(&model);
    // The view turns the typed text into a call of the model's match(). With no current index it
    // starts at the top, passes 10 and 9 and stops at ab1.
    view.keyboardSearch("AB");
    EXPECT_EQ(view.currentIndex().row(), 2);
}

} // namespace
