#include "widgets/KeyFilters.h"

#include <QKeyEvent>

namespace {
// A key press that would insert text, as opposed to an editing key or a shortcut.
bool typedCharacter(QEvent *event, QChar &c)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty() || key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    c = text.at(0);
    return true;
}
} // namespace

bool HexKeyFilter::accepts(QChar c)
{
    const ushort u = c.unicode();
    return u == 8 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool HexKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    QChar c;
    if (typedCharacter(event, c) && !accepts(c) && c.unicode() >= 32)
        return true;
    return QObject::eventFilter(watched, event);
}

bool NumericKeyFilter::accepts(QChar c)
{
    const ushort u = c.unicode();
    return u == 8 || u == '.' || (u >= '0' && u <= '9');
}

bool NumericKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    QChar c;
    if (typedCharacter(event, c) && !accepts(c) && c.unicode() >= 32)
        return true;
    return QObject::eventFilter(watched, event);
}
