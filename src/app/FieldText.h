// A field's length limit governs typing only: a text set by the program (from a card, from the
// settings file) is shown whole, never cut. The limit is widened to hold such a text and the
// typing limit kept aside, to come back once the field's text fits it again.
#pragma once

#include <QString>

class QLineEdit;

// The field's property that holds the typing limit while the limit is widened.
extern const char *const kTypingLimit;

void setCodeText(QLineEdit *field, const QString &text);
// Empties the field and gives it its typing limit back.
void clearCodeText(QLineEdit *field);
// Gives the field its typing limit back when its text fits it.
void restoreTypingLimit(QLineEdit *field);
