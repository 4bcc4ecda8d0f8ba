// A pair of arrow buttons holding an integer position within a range, optionally showing the
// position in an associated edit. Every change, from the arrows or from code, is first offered
// to `changing`, which may refuse it.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class UpDown : public QWidget {
    Q_OBJECT
  public:
    explicit UpDown(QWidget *parent = nullptr);

    void setRange(int min, int max);
    int minimum() const { return min_; }
    int maximum() const { return max_; }
    int position() const { return position_; }
    // Offers the value to `changing`; the position changes only when it is allowed.
    void setPosition(int value);
    // The edit that shows the position as decimal text; its Up and Down keys work the arrows.
    void setAssociate(QLineEdit *edit);

    // Decides whether the proposed position may be taken (none set: within the range).
    std::function<bool(int proposed)> changing;

  signals:
    // An arrow was pressed (after the position changed, or was refused).
    void clicked(bool up);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void step(int delta);
    int min_ = 0, max_ = 100, position_ = 0;
    QLineEdit *associate_ = nullptr;
    QToolButton *up_, *down_;
};
