// The rows of a card list that a batch run would refuse or spoil, shown before the run: one line
// per row (row number, card number, name, what is wrong), the operator choosing to start anyway or
// to stop. Stop is the default and Esc stops. Lines are made as the list shows them, so a list
// with a great many findings costs no more than the lines on screen.
#pragma once

#include <QDialog>

#include <functional>

class QPushButton;
class QTreeView;
class QLabel;

class BatchCheckDialog : public QDialog {
    Q_OBJECT
  public:
    // text(line, column) gives the text of column 0 to 3 of a line.
    using LineText = std::function<QString(int line, int column)>;

    BatchCheckDialog(QWidget *parent, const QString &intro, int lines, LineText text);

    QLabel *lbIntro;
    QTreeView *lvFindings;
    QPushButton *btnStart, *btnStop;
};
