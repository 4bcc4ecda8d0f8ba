// The whole-card window "整卡数据": the 64 blocks of a card read in one go, shown with their
// trailers explained, saved to and opened from the files the usual card tools exchange, written
// back to a card and compared with a file or a card.
//
// It works through the main window's device session and library and takes the key choice of the
// card-issuing page, as the sector page does.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "dumps/CardDump.h"

class QAction;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;
class TfrmMain;

class TfrmWholeCard : public QWidget {
    Q_OBJECT

  public:
    explicit TfrmWholeCard(TfrmMain &main);

    // Byte columns 0-15, then the text and the explanation.
    enum Column { ColText = CardDump::kBlockSize, ColMeaning, ColumnCount };

    QPushButton *btnWholeRead, *btnWholeOpen, *btnWholeSave, *btnWholeWrite;
    QToolButton *btnWholeCompare;
    QAction *actCompareFile, *actCompareCard;
    QCheckBox *cbWithTrailers;
    QTableWidget *tvDump;
    QProgressBar *pbWhole;
    QLabel *lbStatus;

    const CardDump &dump() const { return m_dump; }
    void setDump(const CardDump &dump);
    const std::optional<DumpDifference> &difference() const { return m_diff; }

    void btnWholeReadClick();
    void btnWholeOpenClick();
    void btnWholeSaveClick();
    void btnWholeWriteClick();
    void actCompareFileExecute();
    void actCompareCardExecute();

  private:
    void buildWindow();
    void showBlock(int block);
    void showDump();
    void showDifference(const DumpDifference &diff, const QString &against);
    // Reads the card on the reader block by block into `into`; false when not one block was read.
    bool readCard(CardDump &into, bool showWhileReading);
    void requireDump() const;
    int32_t keyFlag() const;

    TfrmMain &Main;
    CardDump m_dump;
    std::optional<DumpDifference> m_diff;
    QString m_dir;
};
