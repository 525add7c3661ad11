// Tab controls: a tab widget with a page per page panel; a page's widgets catch up with the
// model when its tab comes up.
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "view_internal.h"

namespace qd57::ui::qtview {

void BuildTab(const CtrlBuild& bld) {
    const auto& [c, raw, cell, ph, id] = bld;
    auto* tabs = new QTabWidget(cell);
    auto* l = new QVBoxLayout(cell);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(tabs);
    raw->input = tabs;
    for (int pageHandle : c.pages) AddTabPage(pageHandle, tabs);
    QObject::connect(tabs, &QTabWidget::currentChanged,
                     [tabs](int index) { TabPageShown(tabs, index); });
    raw->sync = [](const Control&) {};
    raw->take = [tabs](const ViewInput& in) {
        if (in.verb != ViewInput::Verb::Commit || !in.hasValue) return InputResult::NoWidget;
        if (in.value.i < 0 || in.value.i >= tabs->count()) return InputResult::Refused;
        QTabBar* bar = tabs->tabBar();
        Click(bar, bar->tabRect(static_cast<int>(in.value.i)).center());
        return InputResult::Done;
    };
}

}  // namespace qd57::ui::qtview
