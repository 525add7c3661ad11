// Rings: a list of labelled values.
#include <QAbstractItemView>
#include <QComboBox>

#include "files/paths.h"
#include "view_internal.h"

namespace qd57::ui::qtview {

// Builds the combo box for a ring control, with each item's label as its text and its value as
// item data, plus a COM-port tool tip per item when the control asks for one. A user's choice goes
// to the model as that value, in both integer and double form. take drives the widget as a user
// would, by opening the popup and clicking the row. sync relabels items in place and selects the
// item whose data equals the model's value.
QString ComPortTip(long long port) {
    // Values outside 1 to 99 get an empty tip.
    if (port < 1 || port > 99) return {};
    return QString("COM%1: %2").arg(port).arg(Q(qd57::ComPortDevice(static_cast<int>(port))));
}

void BuildRing(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* cb = new QComboBox(cell);
    for (const auto& it : c.items)
        cb->addItem(Q(it.label), QVariant::fromValue<qlonglong>(it.value));
    if (c.comPort)
        for (int i = 0; i < cb->count(); ++i)
            cb->setItemData(i, ComPortTip(cb->itemData(i).toLongLong()), Qt::ToolTipRole);
    QObject::connect(cb, &QComboBox::activated, [raw, ph, id, cb](int index) {
        // A choice made while the view is being synced from the model is not sent back to it.
        if (raw->syncing || index < 0) return;
        Value val;
        val.i = cb->itemData(index).toLongLong();
        val.d = static_cast<double>(val.i);
        UserEdit(ph, id, val, true);
    });
    bld.labelled(cb, false);
    WheelOnlyWhenChosen(cb);
    RaiseLeftClickOnPress(cb, ph, id);
    raw->shown = [cb](int, int) { return cb->currentText(); };
    raw->take = [cb](const ViewInput& in) {
        if (in.verb != ViewInput::Verb::Commit) return InputResult::NoWidget;
        // With a value, this picks the item holding it, and findData gives -1 if no item does;
        // without a value, it re-commits the current item.
        int index = in.hasValue ? cb->findData(QVariant::fromValue<qlonglong>(in.value.i))
                                : cb->currentIndex();
        if (index < 0) return InputResult::Refused;
        // open the list and click the item
        Focus(cb);
        SendKey(cb, QKeyCombination(Qt::NoModifier, Qt::Key_F4));
        QAbstractItemView* list = cb->view();
        QModelIndex item = cb->model()->index(index, cb->modelColumn());
        list->scrollTo(item);
        list->setCurrentIndex(item);
        Click(list->viewport(), list->visualRect(item).center());
        if (list->isVisible()) cb->hidePopup();
        return InputResult::Done;
    };
    raw->sync = [cb](const Control& m) {
        // Only positions present in both the model and the box are relabelled; item values stay as
        // built.
        for (size_t i = 0; i < m.items.size() && static_cast<int>(i) < cb->count(); ++i)
            cb->setItemText(static_cast<int>(i), Q(m.items[i].label));
        int idx = cb->findData(QVariant::fromValue<qlonglong>(m.value.i));
        // A model value matching no item gives index -1, which leaves the box with nothing
        // selected.
        cb->setCurrentIndex(idx);
    };
}

}  // namespace qd57::ui::qtview
