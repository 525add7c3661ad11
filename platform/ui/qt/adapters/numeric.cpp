// Numeric controls: spin boxes held to the control's type and range.
#include <QAbstractSpinBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <algorithm>
#include <cmath>
#include <memory>

#include "view_internal.h"

namespace qd57::ui::qtview {

namespace {
// A spin box holds the control's range, widened to take in a value the program set outside it.
// Once widened it stays so until the control's own range changes: a new range lays the window
// out again, which a refresh of values going in and out of range would pay on every control.
struct AppliedRange {
    double min = std::nan(""), max = std::nan("");  // the control's range last applied
    // True, with the bounds to set, when the spin box must take a new range to show `v`.
    bool needs(const Control& m, double v, double shownMin, double shownMax, double* lo,
               double* hi) {
        const bool changed = !(min == m.min && max == m.max);
        if (!changed && v >= shownMin && v <= shownMax) return false;
        *lo = std::min(m.min, v);
        *hi = std::max(m.max, v);
        if (!changed) *lo = std::min(*lo, shownMin), *hi = std::max(*hi, shownMax);
        min = m.min;
        max = m.max;
        return *lo != shownMin || *hi != shownMax;
    }
};
}  // namespace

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
        raw->sync = [sb, applied = std::make_shared<AppliedRange>()](const Control& m) {
            double v = m.type == DataType::Double ? m.value.d : static_cast<double>(m.value.i);
            double lo, hi;
            if (applied->needs(m, v, sb->minimum(), sb->maximum(), &lo, &hi)) sb->setRange(lo, hi);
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
        raw->sync = [sb, applied = std::make_shared<AppliedRange>()](const Control& m) {
            auto clampInt = [](double d) {
                return static_cast<int>(std::clamp(d, -2147483648.0, 2147483647.0));
            };
            int v = clampInt(static_cast<double>(m.value.i));
            double lo, hi;
            if (applied->needs(m, v, sb->minimum(), sb->maximum(), &lo, &hi))
                sb->setRange(clampInt(lo), clampInt(hi));
            if (sb->value() != v) sb->setValue(v);
        };
    }
}

}  // namespace qd57::ui::qtview
