// The "present the card" notice that stays up while a card operation waits.
#pragma once

#include <QDialog>
#include <cstdint>

class QLabel;

class TdlgHints : public QDialog {
    Q_OBJECT
  public:
    explicit TdlgHints(QWidget *owner);
    ~TdlgHints() override;

    QLabel *msg;
    QLabel *msg2;
    // The card wait being counted down: its start on the operator's clock and its length (0: none).
    uint32_t waitStart = 0, waitMs = 0;

  protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

// Empty until the first card operation needs the window.
extern TdlgHints *dlgHints;

// Creates the window on first use (owned by `owner`), sets its text, shows it without
// making it modal and paints it at once, before the device call blocks the thread.
void ShowHints(QWidget *owner, const QString &text);
// From now the window counts down the seconds of a card wait of `waitMs` under its text; the
// count goes when the window is shown again.
void StartHintsCountdown(uint32_t waitMs);
// Brings the count up to date with the operator's clock.
void TickHints();
// Hides the window; it is kept for the next operation.
void CloseHints();

// Shows the hint on construction and hides it however the scope is left.
class HintsScope {
  public:
    HintsScope(QWidget *owner, const QString &text) { ShowHints(owner, text); }
    ~HintsScope() { CloseHints(); }
    HintsScope(const HintsScope &) = delete;
    HintsScope &operator=(const HintsScope &) = delete;
};
