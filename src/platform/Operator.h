// Everything that reaches the operator or the clock outside the window's own controls: modal
// boxes, input dialogs, the file dialog, beeps, the millisecond tick and message pumping.
// The program installs the real backend; tests install a scripted one.
#pragma once

#include <QString>
#include <cstdint>

class QDialog;
class QWidget;

// Button results, with the values the message-box flags use.
enum DialogResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };
// Flags: buttons in the low nibble, icon in mask 0xF0.
enum MessageFlags : int {
    MB_OK = 0x00,
    MB_YESNOCANCEL = 0x03,
    MB_YESNO = 0x04,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};

class Operator {
  public:
    virtual ~Operator() = default;
    // A modal box owned by `owner` (nullptr: application-modal). Returns the button pressed.
    virtual int messageBox(QWidget *owner, const QString &text, const QString &caption, int flags) = 0;
    virtual void beep(unsigned frequency, unsigned milliseconds) = 0;
    virtual uint32_t tickCount() = 0;
    virtual void processMessages() = 0;
    // A one-line input dialog; false when cancelled. `value` holds the preset text and the answer.
    virtual bool inputQuery(QWidget *owner, const QString &caption, const QString &prompt, QString &value) = 0;
    // The open-file dialog; an empty result means cancelled. `filter` uses Qt's ";;" form.
    virtual QString openFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter) = 0;
    // The save-file dialog; an empty result means cancelled. `selectedFilter` gets the filter
    // the operator chose.
    virtual QString saveFileName(QWidget *owner, const QString &dir, const QString &file, const QString &filter,
                                 QString *selectedFilter) = 0;
    // Runs a dialog modally and returns its result code.
    virtual int execDialog(QDialog &dialog) = 0;
};

Operator &op();
// Installs a backend (nullptr: the real one). The caller keeps ownership.
void setOperator(Operator *backend);
