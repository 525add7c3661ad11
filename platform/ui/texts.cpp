// A panel's localisable texts: read them, and set them in another language.
#include <cstdlib>

#include "model.h"
#include "ui.h"

namespace qd57::ui {
namespace {
// Walks one panel depth first and appends one PanelText for each text a language file may replace.
// The caller must already hold the model mutex. A control with no constant name is skipped,
// because ApplyText finds controls only by that name and could never match the entry.
void CollectPanelTexts(Model& m, Panel& p, std::vector<PanelText>& out) {
    // The panel title is always listed, even when empty, with menuBar 0, so ApplyText takes the
    // panel branch.
    out.push_back({p.handle, 0, p.constName, "Title", p.title});
    for (auto& g : p.groups)
        if (!g.title.empty()) out.push_back({p.handle, 0, g.name, "Title", g.title});
    for (auto& c : p.controls) {
        if (c.constName.empty()) continue;
        if (!c.label.empty()) out.push_back({p.handle, 0, c.constName, "Label", c.label});
        if (!c.onText.empty()) out.push_back({p.handle, 0, c.constName, "OnText", c.onText});
        if (!c.offText.empty()) out.push_back({p.handle, 0, c.constName, "OffText", c.offText});
        // Ring items are listed even with empty labels, so "Item<n>" always equals index plus one.
        for (size_t i = 0; i < c.items.size(); ++i)
            out.push_back(
                {p.handle, 0, c.constName, "Item" + std::to_string(i + 1), c.items[i].label});
        // Empty column labels are skipped, but numbering still follows the index: with an empty
        // second label the entries are "Column1" and "Column3".
        for (size_t i = 0; i < c.columns.size(); ++i)
            if (!c.columns[i].label.empty())
                out.push_back({p.handle, 0, c.constName, "Column" + std::to_string(i + 1),
                               c.columns[i].label});
        // Axis names are read only from graph controls.
        if (c.kind == Kind::Graph) {
            if (!c.xAxis.label.empty())
                out.push_back({p.handle, 0, c.constName, "XName", c.xAxis.label});
            if (!c.yAxis.label.empty())
                out.push_back({p.handle, 0, c.constName, "YName", c.yAxis.label});
        }
    }
    // child panels and tab pages
    for (auto& [h, child] : m.panels)
        if (child->parent == p.handle) CollectPanelTexts(m, *child, out);
    // Menu entries carry panel 0 and the bar's handle; ApplyText uses the nonzero menuBar to send
    // them to its menu branch. Separators have no text and are left out.
    if (MenuBar* mb = m.menuBar(p.menuBar)) {
        for (auto& menu : mb->menus) {
            out.push_back({0, mb->handle, menu.constName, "Label", menu.name});
            for (auto& it : menu.items)
                if (!it.separator) out.push_back({0, mb->handle, it.constName, "Label", it.name});
        }
    }
}

// Writes one text into the model under the lock, then notifies the view after the lock is
// released, so the view's handlers run without the mutex held. Returns true only when some object
// matched both owner and field.
bool ApplyText(const PanelText& slot, const std::string& text) {
    Model& m = Model::instance();
    int notifyPanel = 0, notifyCtrl = 0, notifyMenu = 0;
    bool done = false;
    {
        std::lock_guard lock(m.mutex);
        if (slot.menuBar) {
            MenuBar* mb = m.menuBar(slot.menuBar);
            if (!mb) return false;
            // Every menu and menu item with the owner's constant name takes the text, not just the
            // first one.
            for (auto& menu : mb->menus) {
                if (menu.constName == slot.owner) {
                    menu.name = text;
                    done = true;
                }
                for (auto& it : menu.items)
                    if (it.constName == slot.owner) {
                        it.name = text;
                        done = true;
                    }
            }
            // The menu bar is reported as changed even when nothing on it matched.
            notifyMenu = mb->handle;
        } else if (Panel* p = m.panel(slot.panel)) {
            // The panel is reported whenever the handle exists, matched or not.
            notifyPanel = p->handle;
            if (p->constName == slot.owner && slot.field == "Title") {
                p->title = text;
                done = true;
            }
            // A group match ignores the field: any slot whose owner equals a group name sets that
            // group's title.
            for (auto& g : p->groups)
                if (g.name == slot.owner) {
                    g.title = text;
                    done = true;
                }
            // The control lookup runs even after a panel or group match, so one name shared by
            // both changes both.
            if (Control* c = p->findByName(slot.owner)) {
                notifyCtrl = c->id;
                const std::string& f = slot.field;
                if (f == "Label")
                    c->label = text, done = true;
                else if (f == "OnText")
                    c->onText = text, done = true;
                else if (f == "OffText")
                    c->offText = text, done = true;
                else if (f == "XName")
                    c->xAxis.label = text, done = true;
                else if (f == "YName")
                    c->yAxis.label = text, done = true;
                else if (f.rfind("Item", 0) == 0 || f.rfind("Column", 0) == 0) {
                    // The first letter tells the two prefixes apart, and atoi reads the digits
                    // after it: "Item3" gives 3 and sets items[2]. "Column0" or a non-numeric tail
                    // gives 0, which the n >= 1 tests reject.
                    bool item = f[0] == 'I';
                    size_t n = static_cast<size_t>(std::atoi(f.c_str() + (item ? 4 : 6)));
                    if (item && n >= 1 && n <= c->items.size())
                        c->items[n - 1].label = text, done = true;
                    if (!item && n >= 1 && n <= c->columns.size())
                        c->columns[n - 1].label = text, done = true;
                }
            }
        }
    }
    if (m.view) {
        if (notifyMenu) m.view->menuChanged(notifyMenu);
        if (notifyPanel) {
            m.view->panelStateChanged(notifyPanel);
            // A control is reported only together with its panel.
            if (notifyCtrl) m.view->controlChanged(notifyPanel, notifyCtrl);
        }
    }
    return done;
}

}  // namespace

// Does nothing when the locale is already current. The view pointer is read under the lock and
// called after it is released.
void UseLanguage(const std::string& locale) {
    Model& m = Model::instance();
    View* view = nullptr;
    {
        std::lock_guard lock(m.mutex);
        if (m.language == locale) return;
        m.language = locale;
        view = m.view;
    }
    if (view) view->languageChanged(locale);
}

}  // namespace qd57::ui

// Holds the model mutex for the whole walk; an unknown handle yields an empty list.
std::vector<PanelText> GetPanelTexts(int panel) {
    using namespace qd57::ui;
    Model& m = Model::instance();
    std::lock_guard lock(m.mutex);
    std::vector<PanelText> out;
    if (Panel* p = m.panel(panel)) CollectPanelTexts(m, *p, out);
    return out;
}

// Each entry is written with its own text, and ApplyText's result is ignored, so the function
// returns 0 even when no entry matched. The language switch comes only after every text is in
// place.
int SetPanelTexts(const std::vector<PanelText>& texts, const char* locale) {
    for (const PanelText& t : texts) qd57::ui::ApplyText(t, t.text);
    if (locale) qd57::ui::UseLanguage(locale);
    return 0;
}
