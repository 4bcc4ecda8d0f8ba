// Character filters of the window's fields: a typed character outside the field's set is
// dropped. Editing keys (arrows, Delete, Home/End, shortcuts) are not typed characters and always
// pass. Text that arrives another way (paste, drag and drop, an input method) loses the
// characters outside the set, so the field never holds one.
#pragma once

#include <QObject>

class QLineEdit;
class QString;

class CharacterFilter : public QObject {
  public:
    using QObject::QObject;
    virtual bool accepts(QChar c) const = 0;
    // `text` without the characters this filter does not accept.
    QString filtered(const QString &text) const;
    // Filters `field` (typing, pasting, dropping, composing) and becomes the field's child.
    void attachTo(QLineEdit *field);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class HexKeyFilter : public CharacterFilter {
  public:
    using CharacterFilter::CharacterFilter;
    // 0-9, A-F, a-f and backspace.
    bool accepts(QChar c) const override;
};

class NumericKeyFilter : public CharacterFilter {
  public:
    using CharacterFilter::CharacterFilter;
    // 0-9, '.' and backspace.
    bool accepts(QChar c) const override;
};
