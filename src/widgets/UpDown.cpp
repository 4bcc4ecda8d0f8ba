/*
 * Arrow clicks and the Up and Down keys of the associated edit meet in step(), which starts from
 * the number shown there and hands the next one to setPosition(). That function stores the value
 * and rewrites the edit only once the value is allowed.
 */
#include "widgets/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

UpDown::UpDown(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (auto *b : {up_, down_}) {
        b->setFixedSize(17, 11);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    up_->setAccessibleName(QStringLiteral("+"));
    down_->setAccessibleName(QStringLiteral("-"));
}

void UpDown::setAssociate(QLineEdit *edit)
{
    if (associate_)
        associate_->removeEventFilter(this);
    associate_ = edit;
    if (associate_)
        associate_->installEventFilter(this);
}

bool UpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == associate_ && event->type() == QEvent::KeyPress && isEnabled()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Arrows on the numeric keypad carry KeypadModifier; with Shift, Ctrl or Alt held the key
        // goes on to the edit.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
                step(key->key() == Qt::Key_Up ? +1 : -1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Leaves position_ and the edit alone: at position 50, setRange(0, 10) keeps 50.
void UpDown::setRange(int min, int max)
{
    min_ = min;
    max_ = max;
}

void UpDown::setPosition(int value)
{
    if (value == position_) {
        // The edit may show a number typed since; setting the position shows it again.
        if (associate_)
            associate_->setText(QString::number(position_));
        return;
    }
    // A handler replaces the range test, so it may accept values outside min_ to max_.
    const bool allowed = changing ? changing(value) : (value >= min_ && value <= max_);
    if (!allowed)
        return;
    position_ = value;
    if (associate_)
        associate_->setText(QString::number(position_));
}

void UpDown::step(int delta)
{
    // A number typed into the associated edit is where the arrows start from.
    if (associate_) {
        bool ok = false;
        const int shown = associate_->text().trimmed().toInt(&ok);
        // Taken over without asking `changing`. With range 0 to 100 and position 5, a typed 20
        // makes Up propose 21, and a refusal leaves position_ at 20; a typed 150 or "abc" is
        // ignored and Up proposes 6.
        if (ok && shown >= min_ && shown <= max_)
            position_ = shown;
    }
    const int target = position_ + delta;
    // The arrows stop at the ends of the range; only the change handler sees values beyond.
    if (changing || (target >= min_ && target <= max_))
        setPosition(target);
    emit clicked(delta > 0);
}
