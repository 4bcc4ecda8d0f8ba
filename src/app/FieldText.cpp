/*
 * Lets the program put a text longer than the typing limit into a line edit. The kept limit and
 * the mark that the textChanged handler is connected live as dynamic properties on the field
 * itself, so nothing else has to track it.
 */
#include "app/FieldText.h"

#include <QLineEdit>
#include <QVariant>

const char *const kTypingLimit = "typingMaxLength";

namespace {
const char *const kLimitWatched = "typingLimitWatched";
}

void setCodeText(QLineEdit *field, const QString &text)
{
    if (text.size() > field->maxLength()) {
        // Only the first widening keeps the limit: with limit 10, texts of 14 and then 20 leave 10
        // kept, not 14.
        if (!field->property(kTypingLimit).isValid())
            field->setProperty(kTypingLimit, field->maxLength());
        field->setMaxLength(static_cast<int>(text.size()));
        // The limit comes back as soon as the text fits it, however the text got shorter.
        if (!field->property(kLimitWatched).toBool()) {
            field->setProperty(kLimitWatched, true);
            QObject::connect(field, &QLineEdit::textChanged, field, [field] { restoreTypingLimit(field); });
        }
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
