// Tables: cells typed by column, edited in place.
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "view_internal.h"

namespace qd57::ui::qtview {
namespace {

// A typed number as a cell shows it: a whole number in all its digits.
QString CellText(double v, int decimals) {
    if (decimals == 0) return QString::number(std::llround(v));
    return QString::number(v, 'g', 15);
}

// Table editors keep the user's value inside the column's type and range.
class CellDelegate : public QStyledItemDelegate {
  public:
    CellDelegate(int panel, int ctrl, QObject* parent)
        : QStyledItemDelegate(parent), panel_(panel), ctrl_(ctrl) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                          const QModelIndex& idx) const override {
        TableColumn col;
        {
            std::lock_guard lock(M().mutex);
            Panel* p = M().panel(panel_);
            Control* c = p ? p->find(ctrl_) : nullptr;
            if (!c || idx.column() >= static_cast<int>(c->columns.size())) return nullptr;
            col = c->columns[static_cast<size_t>(idx.column())];
        }
        if (!col.editable) return nullptr;
        QWidget* editor =
            col.type == DataType::String
                ? static_cast<QWidget*>(new QLineEdit(parent))
                // integers in a double box: it holds the whole 32-bit range
                : NewRangedEditor(parent, col.min, col.max, col.type == DataType::Double ? 6 : 0);
        RaiseLeftClickOnPress(editor, panel_, ctrl_);
        return editor;
    }
    // Enter on an editor commits also when the cell keeps its value. A number goes into the
    // cell as its text: a number item would be shown rounded to six digits (1.23457e+06).
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& idx) const override {
        QString before = idx.data(Qt::EditRole).toString();
        if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            box->interpretText();
            model->setData(idx, CellText(box->value(), box->decimals()), Qt::EditRole);
        } else {
            QStyledItemDelegate::setModelData(editor, model, idx);
        }
        if (idx.data(Qt::EditRole).toString() == before && !Blocked(panel_))
            DispatchCtrlEvent(panel_, ctrl_, EVENT_COMMIT, idx.row() + 1, idx.column() + 1);
    }

  private:
    int panel_, ctrl_;
};

}  // namespace

void BuildTable(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* t = new QTableWidget(c.rows, static_cast<int>(c.columns.size()), cell);
    QStringList headers;
    for (const auto& col : c.columns) headers << Q(col.label);
    t->setHorizontalHeaderLabels(headers);
    t->horizontalHeader()->setStretchLastSection(true);
    t->verticalHeader()->setVisible(false);
    t->setItemDelegate(new CellDelegate(ph, id, t));
    for (int r = 0; r < c.rows; ++r)
        for (int k = 0; k < static_cast<int>(c.columns.size()); ++k) {
            auto* item = new QTableWidgetItem;
            if (!c.columns[static_cast<size_t>(k)].editable)
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            t->setItem(r, k, item);
        }
    t->setMinimumHeight(std::max(160, c.h));
    QObject::connect(t, &QTableWidget::itemChanged, [raw, ph, id](QTableWidgetItem* item) {
        if (raw->syncing || Blocked(ph)) return;
        int row = item->row() + 1, col = item->column() + 1;
        Value val;
        std::string text = item->text().toStdString();
        val.s = text;
        val.d = std::strtod(text.c_str(), nullptr);
        val.i = static_cast<long long>(std::llround(val.d));
        if (UserSetCell(ph, id, row, col, val))
            DispatchCtrlEvent(ph, id, EVENT_VAL_CHANGED, row, col);
        DispatchCtrlEvent(ph, id, EVENT_COMMIT, row, col);
    });
    bld.labelled(t, true);
    RaiseLeftClickOnPress(t, ph, id);
    // a cell whose edit has ended (committed or dropped) shows the model's value again; the
    // view has let go of the editor by now (it was connected first)
    QObject::connect(t->itemDelegate(), &QAbstractItemDelegate::closeEditor,
                     [raw] { ResyncFromModel(raw); });
    raw->shown = [t](int row, int column) {
        QTableWidgetItem* item = t->item(row - 1, column - 1);
        if (!item) return QString();
        return static_cast<QStyledItemDelegate*>(t->itemDelegate())
            ->displayText(item->data(Qt::DisplayRole), t->locale());
    };
    raw->take = [t](const ViewInput& in) {
        if (in.verb != ViewInput::Verb::Cell) return InputResult::NoWidget;
        QTableWidgetItem* item = t->item(in.row - 1, in.column - 1);
        if (!item || !(item->flags() & Qt::ItemIsEditable)) return InputResult::Refused;
        // go to the cell, open its editor, type, confirm
        Focus(t);
        t->setCurrentItem(item);
        t->scrollToItem(item);
        SendKey(t, QKeyCombination(Qt::NoModifier, Qt::Key_F2));
        QWidget* editor = t->indexWidget(t->model()->index(in.row - 1, in.column - 1));
        if (!editor) return InputResult::Refused;
        auto* box = qobject_cast<QDoubleSpinBox*>(editor);
        TypeOver(editor,
                 box ? TypedNumber(in, box->decimals() > 0, box->decimals()) : Q(in.value.s));
        PressEnter(editor);
        // the delegate commits what Enter confirmed a moment later: now
        QCoreApplication::sendPostedEvents(t->itemDelegate(), QEvent::MetaCall);
        return InputResult::Done;
    };
    raw->sync = [t](const Control& m) {
        for (int k = 0; k < static_cast<int>(m.columns.size()) && k < t->columnCount(); ++k)
            if (auto* h = t->horizontalHeaderItem(k))
                h->setText(Q(m.columns[static_cast<size_t>(k)].label));
        for (int r = 0; r < m.rows && r < t->rowCount(); ++r)
            for (int k = 0; k < static_cast<int>(m.columns.size()) && k < t->columnCount(); ++k) {
                Control typed;
                typed.type = m.columns[static_cast<size_t>(k)].type;
                QString s =
                    Q(FormatValue(typed, m.cells[static_cast<size_t>(r)][static_cast<size_t>(k)]));
                QTableWidgetItem* item = t->item(r, k);
                // a cell being edited keeps the user's unfinished value
                if (t->indexWidget(t->model()->index(r, k))) continue;
                if (item->text() != s || item->data(Qt::DisplayRole).typeId() != QMetaType::QString)
                    item->setText(s);
            }
    };
}

}  // namespace qd57::ui::qtview
