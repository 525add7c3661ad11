// Numeric controls: spin boxes held to the control's type and range.
#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildNumeric(const CtrlBuild& bld) {
    const Control& c = bld.c;
    QWidget* cell = bld.cell;
    CtrlView* raw = bld.v;
    const int ph = raw->panel, id = raw->id;
    if (c.type == DataType::Double || c.type == DataType::U32) {
        auto* sb = new QDoubleSpinBox(cell);
        sb->setKeyboardTracking(false);
        sb->setDecimals(c.type == DataType::Double ? c.precision : 0);
        sb->setMinimumWidth(100);
        if (c.indicator) sb->setReadOnly(true), sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
        QObject::connect(sb, &QDoubleSpinBox::valueChanged, [raw, ph, id](double d) {
            if (raw->syncing) return;
            Value val;
            val.d = d;
            val.i = static_cast<long long>(std::llround(d));
            UserEdit(ph, id, val);
        });
        bld.labelled(sb, false);
        raw->sync = [raw, sb](const Control& m) {
            double lo = m.min, hi = m.max;
            double v = m.type == DataType::Double ? m.value.d : static_cast<double>(m.value.i);
            // a value the program set outside the range is still shown; setting an
            // unchanged range would still re-lay the window out
            double lo2 = std::min(lo, v), hi2 = std::max(hi, v);
            if (sb->minimum() != lo2 || sb->maximum() != hi2) sb->setRange(lo2, hi2);
            if (sb->value() != v) sb->setValue(v);
        };
    } else {
        auto* sb = new QSpinBox(cell);
        sb->setKeyboardTracking(false);
        sb->setMinimumWidth(90);
        if (c.hex) sb->setDisplayIntegerBase(16), sb->setPrefix("0x");
        if (c.indicator) sb->setReadOnly(true), sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
        QObject::connect(sb, &QSpinBox::valueChanged, [raw, ph, id](int i) {
            if (raw->syncing) return;
            Value val;
            val.i = i;
            val.d = i;
            UserEdit(ph, id, val);
        });
        bld.labelled(sb, false);
        if (c.comPort) {
            // the device follows the number as the user turns it
            auto tip = [sb](int port) { sb->setToolTip(ComPortTip(port)); };
            QObject::connect(sb, &QSpinBox::valueChanged, tip);
            tip(sb->value());
        }
        raw->sync = [sb](const Control& m) {
            auto clampInt = [](double d) {
                return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
            };
            int v = clampInt(static_cast<double>(m.value.i));
            int lo = std::min(clampInt(m.min), v), hi = std::max(clampInt(m.max), v);
            if (sb->minimum() != lo || sb->maximum() != hi) sb->setRange(lo, hi);
            if (sb->value() != v) sb->setValue(v);
        };
    }
}

}  // namespace qd57::ui::qtview
