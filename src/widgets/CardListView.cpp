#include "widgets/CardListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QSignalBlocker>

#include "batch/CardList.h"
#include "platform/TL_Consts.h"
#include "batch/CardListModel.h"
#include "batch/CardListSearch.h"

namespace {

// Column widths in pixels: card number, employee number, name, the row's batch status.
constexpr int kColumnWidths[CardListModel::ColumnCount] = {90, 80, 100, 70};

} // namespace

CardListView::CardListView(QWidget *parent) : QTreeView(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // A click on a column title sorts by that column, always ascending, without an arrow: the
    // window handles the click itself rather than letting the view toggle an order.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
}

CardListView::~CardListView()
{
    // The model goes before the list it reads, while the view can still let go of it.
    delete model_;
}

CardListModel *CardListView::makeModel(CardList &list, QObject *parent)
{
    auto *model = new CardListModel(list, parent);
    using namespace TL_Consts;
    model->setHeaderTitles({QString::fromUtf8(sColCardNo), QString::fromUtf8(sColEmployeeNo),
                            QString::fromUtf8(sColName), QString::fromUtf8(sColStatus)});
    model->setStatusTexts({QString::fromUtf8(sStatusWritten), QString::fromUtf8(sStatusSkipped),
                           QString::fromUtf8(sStatusFailed), QString::fromUtf8(sStatusNotReached)});
    return model;
}

CardListModel *CardListView::setCardList(std::shared_ptr<CardList> list)
{
    CardListModel *model = makeModel(*list, this);
    return showModel(model, std::move(list));
}

CardListModel *CardListView::showModel(CardListModel *model, std::shared_ptr<CardList> list)
{
    model->setParent(this);
    setModel(model);
    delete model_;
    model_ = model;
    list_ = std::move(list);
    // A hidden view needs no word of the new widths: it lays itself out when it is shown. Told
    // now, it would lay out every row of the list at the next turn of the event loop, hidden or
    // not, which for the start-up's list on a page not yet shown is time spent for nothing.
    const QSignalBlocker quiet(isVisible() ? nullptr : header());
    for (int c = 0; c < CardListModel::ColumnCount; ++c)
        header()->resizeSection(c, kColumnWidths[c]);
    return model_;
}

void CardListView::keyboardSearch(const QString &search)
{
    if (!model_ || model() != model_) {
        QTreeView::keyboardSearch(search);
        return;
    }
    if (search.isEmpty()) {
        typed_.clear();
        typedAt_.invalidate();
        return;
    }
    const bool goesOn = typedAt_.isValid() && typedAt_.elapsed() <= QApplication::keyboardInputInterval();
    typedAt_.start();
    typed_ = goesOn ? typed_ + search : search;
    if (model_->rowCount() == 0)
        return;

    // "aaa" steps through the rows beginning with "a" rather than looking for "aaa".
    const bool sameKey = typed_.size() > 1 && typed_.count(typed_.back()) == typed_.size();
    const QString text = sameKey ? QString(typed_.front()) : typed_;
    const QModelIndex current = currentIndex();
    int start = 0;
    if (current.isValid())
        start = goesOn && !sameKey ? current.row() : current.row() + 1;
    const int row = FindCardListItem(CardListFindKind::Partial, text, *list_, start, searchWraps_);
    if (row >= 0)
        setCurrentIndex(model_->index(row, CardListModel::CardNoColumn));
}
