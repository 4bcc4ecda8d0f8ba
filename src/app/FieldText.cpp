/*
 * Shows program-set texts in a line edit whole by widening its length limit, with the narrower
 * typing limit parked in a dynamic property until the text fits it again.
 */
#include "app/FieldText.h"

#include <QLineEdit>
#include <QVariant>

const char *const kTypingLimit = "typingMaxLength";

void setCodeText(QLineEdit *field, const QString &text)
{
    if (text.size() > field->maxLength()) {
        // Saved just once: a second long text must not replace the typing limit with an already
        // widened one.
        if (!field->property(kTypingLimit).isValid())
            field->setProperty(kTypingLimit, field->maxLength());
        field->setMaxLength(static_cast<int>(text.size()));
    }
    field->setText(text);
}

void restoreTypingLimit(QLineEdit *field)
{
    const QVariant limit = field->property(kTypingLimit);
    if (limit.isValid() && field->text().size() <= limit.toInt()) {
        field->setMaxLength(limit.toInt());
        field->setProperty(kTypingLimit, QVariant());
    }
}

void clearCodeText(QLineEdit *field)
{
    field->clear();
    restoreTypingLimit(field);
}
