// Key filters of the window's fields: a typed character that is not accepted is dropped.
// Editing keys (arrows, delete, shortcuts) are not typed characters and always pass.
#pragma once

#include <QObject>

class HexKeyFilter : public QObject {
  public:
    using QObject::QObject;
    // 0-9, A-F, a-f and backspace.
    static bool accepts(QChar c);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class NumericKeyFilter : public QObject {
  public:
    using QObject::QObject;
    // 0-9, '.' and backspace.
    static bool accepts(QChar c);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
