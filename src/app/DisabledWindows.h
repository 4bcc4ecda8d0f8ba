// Every window of the program disabled while a long card operation runs, so that nothing else
// reaches the issuer in the middle of it, yet the windows are still painted.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

// While a run holds every window disabled, none of them may be closed under it either.
class CloseBlocker : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return false;
        event->ignore();
        return true;
    }
};

// Every window of the program disabled for the length of a run, and given back as it was. The
// run's own message boxes are new windows and still answer. The simulated issuer's window stands
// for the card reader on the desk: the operator must still be able to lay cards on it.
class DisabledWindows {
  public:
    DisabledWindows()
    {
        std::vector<QPointer<QWidget>> outside;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->inherits("SimulatorWindow")) {
                outside.emplace_back(w);
                continue;
            }
            if (!w->isEnabled())
                continue;
            w->setEnabled(false);
            w->installEventFilter(&blocker_);
            windows_.emplace_back(w);
        }
        // Disabling an owner takes its owned windows with it.
        for (const QPointer<QWidget> &w : outside)
            if (w && !w->isEnabled())
                w->setEnabled(true);
    }
    void enable()
    {
        for (const QPointer<QWidget> &w : windows_) {
            if (!w)
                continue;
            w->removeEventFilter(&blocker_);
            w->setEnabled(true);
        }
        windows_.clear();
    }

  private:
    CloseBlocker blocker_;
    std::vector<QPointer<QWidget>> windows_;
};
