// The pages the window does not show first, built after its first paint as the program builds
// them: once built they are the pages a window built whole has, what start-up reports it reports
// before the window shows, and nothing that needs them finds them missing.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <memory>
#include <vector>

#include "batch/CardList.h"
#include "settings/SettingsFile.h"
#include "platform/TL_Consts.h"
#include "widgets/UpDown.h"
#include "support/WindowFixture.h"

using namespace TL_Consts;

namespace {

using Pages = TfrmMain::HiddenPages;

// What a page's widget shows and holds, one line a widget, in the order the pages were built.
std::vector<QString> pageLook(TfrmMain &w)
{
    std::vector<QString> lines;
    for (QWidget *page : {w.tsSingleSector, w.tsMultiSectors, w.tsBatchMakeCard}) {
        for (QWidget *c : page->findChildren<QWidget *>()) {
            const QFont f = c->font();
            QString line = QStringLiteral("%1 %2 enabled=%3 hidden=%4 font=%5/%6/%7 style=%8 tip=%9 name=%10")
                               .arg(QString::fromLatin1(c->metaObject()->className()), c->objectName())
                               .arg(c->isEnabled())
                               .arg(c->isHidden())
                               .arg(f.family())
                               .arg(f.pixelSize())
                               .arg(f.bold())
                               .arg(c->styleSheet(), c->toolTip(), c->accessibleName());
            line += QStringLiteral(" parent=") + (c->parentWidget() ? c->parentWidget()->objectName() : QString());
            if (auto *e = qobject_cast<QLineEdit *>(c))
                line += QStringLiteral(" text=%1 max=%2 echo=%3 validator=%4")
                            .arg(e->text())
                            .arg(e->maxLength())
                            .arg(int(e->echoMode()))
                            .arg(e->validator() != nullptr);
            if (auto *b = qobject_cast<QComboBox *>(c)) {
                QStringList items;
                for (int i = 0; i < b->count(); ++i)
                    items << b->itemText(i);
                line += QStringLiteral(" items=%1 current=%2").arg(items.join(QLatin1Char('|'))).arg(b->currentIndex());
            }
            if (auto *b = qobject_cast<QAbstractButton *>(c))
                line += QStringLiteral(" text=%1 checked=%2").arg(b->text()).arg(b->isChecked());
            if (auto *l = qobject_cast<QLabel *>(c))
                line += QStringLiteral(" text=%1").arg(l->text());
            if (auto *g = qobject_cast<QGroupBox *>(c))
                line += QStringLiteral(" title=%1").arg(g->title());
            if (auto *v = qobject_cast<QTreeView *>(c)) {
                line += QStringLiteral(" rows=%1 sections=").arg(v->model() ? v->model()->rowCount() : -1);
                for (int i = 0; i < v->header()->count(); ++i)
                    line += QString::number(v->header()->sectionSize(i)) + QLatin1Char(',');
            }
            lines.push_back(line);
        }
    }
    return lines;
}

class HiddenPagesTest : public WindowFixture {
  protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        writeFile(QStringLiteral("Models.ini"), "TL-310=310\n");
        writeFile(QStringLiteral("List.txt"), "1001\t01\tZhang\n1002\t02\tLi\n1003\t03\tWang\n");
        // A value of its own for every key the hidden pages show.
        writeFile(QStringLiteral("tl310.ini"), "[Device]\nComPort=3\nBaudRate=19200\nClock_id=1A\nBlock=66\n"
                                               "IC Card Style=2\nGroup Check=1\nGroup Station=3\n"
                                               "Record Card Serial=1\n");
    }

    TfrmMain &start(Pages pages)
    {
        settings = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("tl310.ini")));
        return makeWindow(nullptr, settings.get(), pages);
    }

    void closeWindow()
    {
        EXPECT_TRUE(window->close());
        window.reset();
        settings.reset();
    }

    QByteArray settingsFile() const
    {
        QFile f(dir.filePath(QStringLiteral("tl310.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<SettingsFile> settings;
};

} // namespace

TEST_F(HiddenPagesTest, PagesBuiltAfterTheFirstPaintAreThePagesOfAWindowBuiltWhole)
{
    TfrmMain &whole = start(Pages::WithWindow);
    const std::vector<QString> expected = pageLook(whole);
    const int32_t block = whole.DeviceSession.BlockCode;
    const std::vector<QString> boxes = user.texts();
    ASSERT_GT(expected.size(), 60u);
    closeWindow();

    TfrmMain &w = start(Pages::AfterFirstPaint);
    // Until the window has painted, the pages are there as tabs only; start-up has read the
    // files all the same.
    EXPECT_FALSE(w.PagesBuilt());
    EXPECT_EQ(w.PageControl1->count(), 4);
    EXPECT_EQ(w.tsBatchMakeCard->findChildren<QWidget *>().size(), 0);
    EXPECT_EQ(w.edSectNo, nullptr);
    EXPECT_EQ(w.DeviceSession.BlockCode, block);
    EXPECT_EQ(w.CardList_->size(), 3u);
    EXPECT_EQ(user.texts(), boxes);

    w.show();
    QTRY_VERIFY(w.PagesBuilt());
    EXPECT_EQ(pageLook(w), expected);
    EXPECT_EQ(user.texts(), boxes);
    // The list's view reads the rows start-up read, and the caption counts them.
    EXPECT_EQ(w.gbCardList->title(), QString::asprintf(sCardListCaptionFmt, 0, 3));
    EXPECT_TRUE(w.btnStartWriteCard->isEnabled());
}

#ifdef __linux__
TEST_F(HiddenPagesTest, WhatStartUpReportsComesBeforeTheWindowShowsAndOnlyOnce)
{
    // No model list, and a card list that opens but cannot be read.
    QFile::remove(dir.filePath(QStringLiteral("Models.ini")));
    QFile::remove(dir.filePath(QStringLiteral("List.txt")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), dir.filePath(QStringLiteral("List.txt"))));
    TfrmMain &whole = start(Pages::WithWindow);
    const std::vector<QString> boxes = user.texts();
    const std::vector<QString> expected = pageLook(whole);
    ASSERT_EQ(boxes.size(), 2u) << (boxes.empty() ? std::string() : boxes.front().toStdString());
    closeWindow();
    user.boxes.clear();

    TfrmMain &w = start(Pages::AfterFirstPaint);
    EXPECT_EQ(user.texts(), boxes);
    w.show();
    QTRY_VERIFY(w.PagesBuilt());
    EXPECT_EQ(user.texts(), boxes);
    EXPECT_EQ(pageLook(w), expected);
}
#endif

TEST_F(HiddenPagesTest, AWindowClosedBeforeItsPagesAreBuiltWritesTheSettingsItRead)
{
    start(Pages::WithWindow);
    closeWindow();
    const QByteArray written = settingsFile();

    writeFile(QStringLiteral("tl310.ini"), "[Device]\nComPort=3\nBaudRate=19200\nClock_id=1A\nBlock=66\n"
                                           "IC Card Style=2\nGroup Check=1\nGroup Station=3\n"
                                           "Record Card Serial=1\n");
    TfrmMain &w = start(Pages::AfterFirstPaint);
    ASSERT_FALSE(w.PagesBuilt());
    closeWindow();
    EXPECT_EQ(settingsFile(), written);
}

TEST_F(HiddenPagesTest, AnActionOrAPageShownBeforeTheFirstPaintBuildsThePagesFirst)
{
    // The sector page's read, from its menu: not connected, so it says so.
    start(Pages::WithWindow);
    user.boxes.clear();
    TfrmMain::Execute(window->actSectRead);
    const std::vector<QString> whole = user.texts();
    ASSERT_EQ(whole.size(), 1u);
    closeWindow();

    TfrmMain &w = start(Pages::AfterFirstPaint);
    user.boxes.clear();
    TfrmMain::Execute(w.actSectRead);
    EXPECT_TRUE(w.PagesBuilt());
    EXPECT_EQ(user.texts(), whole);
    closeWindow();

    // The sector page shown: its fields are on the screen with it, the sector number set up.
    TfrmMain &shown = start(Pages::AfterFirstPaint);
    shown.show();
    shown.PageControl1->setCurrentWidget(shown.tsMultiSectors);
    ASSERT_TRUE(shown.PagesBuilt());
    QTRY_VERIFY(shown.edSectNo->isVisible());
    EXPECT_TRUE(shown.edSect1->isVisible());
    EXPECT_EQ(shown.udSectNo->position(), (shown.DeviceSession.BlockCode & 63) / 4);
}
