// The card list on the batch page: a view over the card list that reads rows on demand, so that
// a list of a million entries costs no more widgets than a list of ten.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTreeView>
#include <memory>

class CardList;
class CardListModel;

class CardListView : public QTreeView {
    Q_OBJECT
  public:
    explicit CardListView(QWidget *parent = nullptr);
    ~CardListView() override;

    // Shows `list` through a model of its own, which it returns. The view keeps the list alive
    // for as long as the model can still be asked for rows.
    CardListModel *setCardList(std::shared_ptr<CardList> list);
    // A model over `list` with the view's column titles and status words, owned by `parent`
    // until a view shows it: rows can be read into it before there is a view.
    static CardListModel *makeModel(CardList &list, QObject *parent);
    // Shows `model`, made by makeModel over `list`; the view owns it from now on, as its own.
    CardListModel *showModel(CardListModel *model, std::shared_ptr<CardList> list);
    CardListModel *cardListModel() const { return model_; }

    // Whether the type-ahead search goes on from the top after the last row. The list view's
    // incremental search always asks for it; off, a search past the last row finds nothing.
    void setSearchWraps(bool wraps) { searchWraps_ = wraps; }
    bool searchWraps() const { return searchWraps_; }

    // Type-ahead on the card numbers: letters typed in quick succession make one search text.
    // A new text, or the same letter again, is looked for from the row after the current one;
    // a text grown by another letter from the current row itself. An empty text ends the typed
    // text, so that the next letter starts a new search.
    void keyboardSearch(const QString &search) override;

  private:
    std::shared_ptr<CardList> list_;
    CardListModel *model_ = nullptr;
    QString typed_;
    QElapsedTimer typedAt_;
    bool searchWraps_ = true;
};
