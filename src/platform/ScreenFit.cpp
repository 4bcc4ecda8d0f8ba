#include "platform/ScreenFit.h"

#include <QGuiApplication>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace {
// What a usual window manager's decoration takes before the real frame is known.
constexpr QMargins kUsualFrame(4, 30, 4, 4);
} // namespace

namespace {

class FrameWatch : public QObject {
  public:
    FrameWatch(QWidget &window, std::function<void()> place)
        : QObject(&window), window_(window), place_(std::move(place))
    {
        window.installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if ((t == QEvent::Move || t == QEvent::Resize || t == QEvent::Show) &&
            window_.frameGeometry() != window_.geometry()) {
            window_.removeEventFilter(this);
            // After the manager's own events of this change have been handled.
            QTimer::singleShot(0, &window_, place_);
            deleteLater();
        }
        return false;
    }

  private:
    QWidget &window_;
    std::function<void()> place_;
};

} // namespace

void PlaceAgainWhenFramed(QWidget &window, std::function<void()> place)
{
    if (window.frameGeometry() != window.geometry()) {
        place();
        return;
    }
    new FrameWatch(window, std::move(place));
}

QMargins FrameMargins(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const QMargins known(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                         frame.bottom() - inner.bottom());
    return known.isNull() ? kUsualFrame : known;
}

QRect AvailableArea(const QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

void SizeWithin(QWidget &window, const QRect &area)
{
    if (area.isEmpty())
        return;
    // A window not yet shown has its size only once it is adjusted to its contents, as the
    // first show would.
    if (!window.isVisible() && !window.testAttribute(Qt::WA_Resized))
        window.adjustSize();
    const QMargins m = FrameMargins(window);
    const QSize room(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    // Before the window is first shown its layout has not yet set its minimum size.
    const QSize least = window.minimumSize().expandedTo(window.minimumSizeHint());
    const QSize size = window.size().boundedTo(room).expandedTo(least);
    if (size != window.size())
        window.resize(size);
}

void MoveWithin(QWidget &window, const QRect &area)
{
    if (area.isEmpty())
        return;
    const QMargins m = FrameMargins(window);
    const QSize frame = window.size().grownBy(m);
    QPoint at = window.pos();
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - frame.width())));
    // The title bar stays reachable even when the window is taller than the area.
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - frame.height())));
    if (at != window.pos())
        window.move(at);
}
