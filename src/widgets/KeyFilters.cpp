#include "widgets/KeyFilters.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
// A key press that would insert text, as opposed to an editing key or a shortcut. On X11 the
// Delete key carries the text "\x7f"; like every control character it is no typed character.
bool typedCharacter(QEvent *event, QChar &c)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    c = text.at(0);
    return true;
}
} // namespace

QString CharacterFilter::filtered(const QString &text) const
{
    QString kept;
    kept.reserve(text.size());
    for (QChar c : text) {
        if (c.isPrint() && accepts(c))
            kept.append(c);
    }
    return kept;
}

void CharacterFilter::attachTo(QLineEdit *field)
{
    setParent(field);
    field->installEventFilter(this);
    // Whatever the operator's edit brought in (a drop, an input method, the context menu's
    // paste) is filtered once it has arrived; the cursor keeps its place among what is kept.
    QObject::connect(field, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        const QString kept = filtered(text);
        if (kept == text)
            return;
        const int cursor = filtered(text.left(field->cursorPosition())).size();
        field->setText(kept);
        field->setCursorPosition(cursor);
    });
}

bool CharacterFilter::eventFilter(QObject *watched, QEvent *event)
{
    QChar c;
    if (typedCharacter(event, c) && !accepts(c))
        return true;
    // A pasted text is filtered before it goes in, so that the field's length limit counts only
    // the characters it keeps.
    auto *field = qobject_cast<QLineEdit *>(watched);
    if (field && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) &&
        !field->isReadOnly()) {
        field->insert(filtered(QApplication::clipboard()->text()));
        return true;
    }
    // So is a composed text.
    if (field && event->type() == QEvent::InputMethod) {
        auto *composed = static_cast<QInputMethodEvent *>(event);
        const QString kept = filtered(composed->commitString());
        if (kept != composed->commitString()) {
            QInputMethodEvent replaced(composed->preeditString(), composed->attributes());
            replaced.setCommitString(kept, composed->replacementStart(), composed->replacementLength());
            QCoreApplication::sendEvent(field, &replaced);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

bool HexKeyFilter::accepts(QChar c) const
{
    const ushort u = c.unicode();
    return u == 8 || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

bool NumericKeyFilter::accepts(QChar c) const
{
    const ushort u = c.unicode();
    return u == 8 || u == '.' || (u >= '0' && u <= '9');
}
