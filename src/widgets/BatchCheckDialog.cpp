/*
 * Builds a modal list of findings and turns the operator's answer into the dialog's accepted or
 * rejected result. The constructor does all the work; afterwards the view pulls its cells from the
 * model, and the model passes each request on to the caller's callback without storing any text.
 * Whatever that callback reads must therefore stay alive and unchanged for as long as the dialog
 * can paint.
 */
#include "widgets/BatchCheckDialog.h"

#include <QAbstractTableModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/TL_Consts.h"

using namespace TL_Consts;

namespace {

class FindingsModel : public QAbstractTableModel {
  public:
    FindingsModel(int lines, BatchCheckDialog::LineText text, QObject *parent)
        : QAbstractTableModel(parent), lines_(lines), text_(std::move(text))
    {
    }
    // Rows have no children: a tree view asks about rows as parents too, and the full count there
    // would nest the list inside itself.
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : lines_; }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The tooltip repeats the cell, so a text cut off by a narrow column can still be read.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
            return {};
        return text_(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        // The order must match the columns the callback answers for, and the 4 below must stay in
        // step with columnCount().
        static const char *const titles[] = {sCheckColRow, sColCardNo, sColName, sCheckColProblem};
        return section >= 0 && section < 4 ? QString::fromUtf8(titles[section]) : QVariant();
    }

  private:
    int lines_;
    BatchCheckDialog::LineText text_;
};

} // namespace

BatchCheckDialog::BatchCheckDialog(QWidget *parent, const QString &intro, int lines, LineText text) : QDialog(parent)
{
    setObjectName(QStringLiteral("dlgBatchCheck"));
    setWindowTitle(QString::fromUtf8(sCheckCaption));
    setModal(true);
    auto *v = new QVBoxLayout(this);

    lbIntro = new QLabel(intro, this);
    lbIntro->setObjectName(QStringLiteral("lbIntro"));
    lbIntro->setWordWrap(true);
    v->addWidget(lbIntro);

    lvFindings = new QTreeView(this);
    lvFindings->setObjectName(QStringLiteral("lvFindings"));
    lvFindings->setRootIsDecorated(false);
    lvFindings->setUniformRowHeights(true);
    lvFindings->setItemsExpandable(false);
    lvFindings->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFindings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFindings->setAllColumnsShowFocus(true);
    lvFindings->setAccessibleName(QString::fromUtf8(sCheckListName));
    // setModel() takes no ownership, so the view is made the model's parent. The header has no
    // sections before this call, hence the widths come after it.
    lvFindings->setModel(new FindingsModel(lines, std::move(text), lvFindings));
    lvFindings->header()->setStretchLastSection(true);
    // The last column is left out because it stretches over what remains.
    const int widths[] = {50, 90, 100};
    for (int c = 0; c < 3; ++c)
        lvFindings->header()->resizeSection(c, widths[c]);
    lbIntro->setBuddy(lvFindings);
    v->addWidget(lvFindings, 1);

    auto *buttons = new QDialogButtonBox(this);
    btnStart = buttons->addButton(QString::fromUtf8(sCheckStart), QDialogButtonBox::AcceptRole);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStart->setAccessibleName(QString::fromUtf8(sCheckStart).remove(QLatin1Char('&')));
    btnStop = buttons->addButton(QString::fromUtf8(sCheckStop), QDialogButtonBox::RejectRole);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setAccessibleName(QString::fromUtf8(sCheckStop).remove(QLatin1Char('&')));
    // A slip of the Enter key must not start a run over a list with faults.
    btnStart->setAutoDefault(false);
    // Without a default set here, the button box would make its first accept button the default
    // when shown.
    btnStop->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);

    // The list takes the focus, so that the arrow keys walk the findings at once.
    lvFindings->setFocus();
    if (lines > 0)
        lvFindings->setCurrentIndex(lvFindings->model()->index(0, 0));
    resize(560, 360);
}
