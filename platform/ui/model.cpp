/*
 * Keeps the program's UI state in one process-wide Model: panels and menu bars looked up by
 * handle, the controls on each panel, and a count of open dialogs plus a stack of pop-up panels,
 * all guarded by one mutex. The name tables turn kinds and data types to and from text. A value
 * typed by the user is parsed by ParseValue, then stored by UserSetValue or UserSetCell, which
 * clamp it under the lock and tell the view only after the lock is released. The Dispatch
 * functions also read a callback under the lock and call it after releasing it, so the mutex is
 * never held while callback code runs.
 */
#include "model.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace qd57::ui {

namespace {
struct KindNameEntry {
    Kind kind;
    const char* name;
};
// Used only for lookups. KindName returns "?" for a kind that is not listed, and KindFromName
// needs an exact, case-sensitive match.
constexpr KindNameEntry kKinds[] = {
    {Kind::Numeric, "numeric"}, {Kind::String, "string"}, {Kind::TextBox, "textbox"},
    {Kind::Command, "command"}, {Kind::Toggle, "toggle"}, {Kind::CheckBox, "checkbox"},
    {Kind::Ring, "ring"},       {Kind::Led, "led"},       {Kind::Table, "table"},
    {Kind::Graph, "graph"},     {Kind::Timer, "timer"},   {Kind::Picture, "picture"},
    {Kind::Tab, "tab"},         {Kind::Meter, "meter"},   {Kind::Label, "label"},
};
struct TypeNameEntry {
    DataType type;
    const char* name;
};
constexpr TypeNameEntry kTypes[] = {
    {DataType::I8, "i8"},         {DataType::U8, "u8"},         {DataType::I16, "i16"},
    {DataType::U16, "u16"},       {DataType::I32, "i32"},       {DataType::U32, "u32"},
    {DataType::Double, "double"}, {DataType::String, "string"},
};
}  // namespace

const char* KindName(Kind k) {
    for (const auto& e : kKinds)
        if (e.kind == k) return e.name;
    return "?";
}
std::optional<Kind> KindFromName(const std::string& s) {
    for (const auto& e : kKinds)
        if (s == e.name) return e.kind;
    return std::nullopt;
}
// Matches lowercase names only, so "I32" gives nullopt.
std::optional<DataType> DataTypeFromName(const std::string& s) {
    for (const auto& e : kTypes)
        if (s == e.name) return e.type;
    return std::nullopt;
}
bool IsIntegerType(DataType t) {
    switch (t) {
        case DataType::I8:
        case DataType::U8:
        case DataType::I16:
        case DataType::U16:
        case DataType::I32:
        case DataType::U32: return true;
        default: return false;
    }
}
// Gives each integer type its exact limits. Double, string and any other type get plus and minus
// the largest double. Both pointers must be valid.
void TypeRange(DataType t, double* min, double* max) {
    switch (t) {
        case DataType::I8:
            *min = -128;
            *max = 127;
            break;
        case DataType::U8:
            *min = 0;
            *max = 255;
            break;
        case DataType::I16:
            *min = -32768;
            *max = 32767;
            break;
        case DataType::U16:
            *min = 0;
            *max = 65535;
            break;
        case DataType::I32:
            *min = -2147483648.0;
            *max = 2147483647.0;
            break;
        case DataType::U32:
            *min = 0;
            *max = 4294967295.0;
            break;
        default:
            *min = -std::numeric_limits<double>::max();
            *max = std::numeric_limits<double>::max();
    }
}

Control* Panel::find(int id) {
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}
const Control* Panel::find(int id) const {
    for (const auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}
// Returns the first control whose constName matches, or null.
Control* Panel::findByName(const std::string& name) {
    for (auto& c : controls)
        if (c.constName == name) return &c;
    return nullptr;
}

// A function-local static is built on the first call, and C++ makes that first construction
// thread-safe.
Model& Model::instance() {
    static Model m;
    return m;
}

Panel* Model::panel(int handle) {
    auto it = panels.find(handle);
    return it == panels.end() ? nullptr : it->second.get();
}
MenuBar* Model::menuBar(int handle) {
    auto it = menuBars.find(handle);
    return it == menuBars.end() ? nullptr : it->second.get();
}
// When several panels share a resource id, the highest handle wins. For example, handles 3 and 7
// both loaded from resource 2 give 7.
Panel* Model::panelByResource(int resourceId) {
    Panel* best = nullptr;
    for (auto& [h, p] : panels)
        if (p->resourceId == resourceId && (!best || h > best->handle)) best = p.get();
    return best;
}
Panel* Model::panelByName(const std::string& constName) {
    Panel* best = nullptr;
    for (auto& [h, p] : panels)
        if (p->constName == constName && (!best || h > best->handle)) best = p.get();
    return best;
}
// Climbs through parents while a panel is a tab page, so a page nested inside another page
// resolves to the outer panel. It returns 0 for an unknown handle or a broken parent chain.
int Model::rootOf(int handle) {
    Panel* p = panel(handle);
    while (p && p->tabControl != 0) p = panel(p->parent);  // pages belong to their panel
    return p ? p->handle : 0;
}
bool Model::blocked(int handle) {
    std::lock_guard lock(mutex);
    if (modalDialogs > 0) return true;
    if (popups.empty()) return false;
    // Example: with pop-ups [4, 9], a panel whose parent is 9 gets events, and panel 4 is blocked.
    int top = popups.back();
    // A pop-up takes all input: only it and what lies on it (pages, child panels) get events.
    for (Panel* p = panel(handle); p; p = panel(p->parent))
        if (p->handle == top) return false;
    return true;
}

// ---- values ---------------------------------------------------------------------------------
std::string FormatDouble(double d) {
    char buf[64];
    // Ten significant digits: 0.1 prints "0.1", and 1234567890123 prints "1.23456789e+12".
    std::snprintf(buf, sizeof buf, "%.10g", d);
    return buf;
}

// String controls return s, double controls return d, and all others print the integer field i.
std::string FormatValue(const Control& c, const Value& v) {
    DataType t = c.type;
    if (t == DataType::String || c.kind == Kind::String) return v.s;
    if (t == DataType::Double) return FormatDouble(v.d);
    return std::to_string(v.i);
}

// Strings are cut to maxLength bytes when maxLength > 0. Numbers must use the whole text: leading
// spaces are skipped, but "12 " fails. Base 0 reads "0x1F" as 31 and "017" as 15. Both i and d are
// filled, so either can be read later. No range check happens here; that is left to ClampToRange.
bool ParseValue(const Control& c, DataType type, const std::string& text, Value* out,
                std::string* why) {
    if (type == DataType::String) {
        out->s = text;
        if (c.maxLength > 0 && static_cast<int>(out->s.size()) > c.maxLength)
            out->s.resize(static_cast<size_t>(c.maxLength));
        return true;
    }
    const char* s = text.c_str();
    char* end = nullptr;
    // strtod and strtoll set errno only on failure, so it is cleared first.
    errno = 0;
    if (type == DataType::Double) {
        double d = std::strtod(s, &end);
        if (end == s || *end != '\0' || errno == ERANGE) {
            *why = "not a number: " + text;
            return false;
        }
        out->d = d;
        // The cast truncates toward zero, so 3.9 gives 3 and -2.7 gives -2.
        out->i = static_cast<long long>(d);
        return true;
    }
    long long v = std::strtoll(s, &end, 0);
    if (end == s || *end != '\0' || errno == ERANGE) {
        *why = "not an integer: " + text;
        return false;
    }
    out->i = v;
    out->d = static_cast<double>(v);
    return true;
}

namespace {
// Does nothing when no view is attached.
void Notify(int panel, int control) {
    View* v = Model::instance().view;
    if (v) v->controlChanged(panel, control);
}

// A user cannot enter a value outside the control's range; the widget keeps it inside.
void ClampToRange(const Control& c, DataType t, Value* v) {
    if (t == DataType::String) return;
    // The control's min and max apply only when min < max. Equal or reversed bounds mean there is
    // no control limit.
    double lo = c.min, hi = c.max;
    if (t == DataType::Double) {
        if (lo < hi) v->d = std::min(std::max(v->d, lo), hi);
        return;
    }
    double tlo, thi;
    // Integer values are always held to their type's range. Example: U8 with no control limits
    // turns 300 into 255, and with min 10 and max 20 it turns -5 into 10.
    TypeRange(t, &tlo, &thi);
    if (lo < hi) {
        tlo = std::max(tlo, lo);
        thi = std::min(thi, hi);
    }
    if (v->i < tlo) v->i = static_cast<long long>(tlo);
    if (v->i > thi) v->i = static_cast<long long>(thi);
    v->d = static_cast<double>(v->i);
}

// Doubles are compared with exact ==.
bool SameValue(DataType t, const Value& a, const Value& b) {
    if (t == DataType::String) return a.s == b.s;
    if (t == DataType::Double) return a.d == b.d;
    return a.i == b.i;
}
}  // namespace

// Ring and Graph values are not clamped. A Graph stores d as its cursor position instead of as its
// value. The view is notified even when nothing changed, but not when the control is missing.
bool UserSetValue(int panelHandle, int control, const Value& value) {
    bool changed = false;
    {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        Panel* p = m.panel(panelHandle);
        Control* c = p ? p->find(control) : nullptr;
        if (!c) return false;
        Value v = value;
        if (c->kind != Kind::Ring && c->kind != Kind::Graph) ClampToRange(*c, c->type, &v);
        if (c->kind == Kind::Graph) {
            changed = c->cursorX != v.d;
            c->cursorX = v.d;
        } else {
            changed = !SameValue(c->type, c->value, v);
            c->value = v;
        }
    }
    Notify(panelHandle, control);
    return changed;
}

// Rows and columns are 1-based, so row 1, column 1 is cells[0][0]. Out-of-range indices return
// false with no notification.
bool UserSetCell(int panelHandle, int control, int row, int column, const Value& value) {
    bool changed = false;
    {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        Panel* p = m.panel(panelHandle);
        Control* c = p ? p->find(control) : nullptr;
        if (!c || row < 1 || row > c->rows || column < 1 ||
            column > static_cast<int>(c->columns.size()))
            return false;
        const TableColumn& col = c->columns[static_cast<size_t>(column - 1)];
        // A temporary control carries only the column's min and max, which are the only fields
        // ClampToRange reads.
        Control range;
        range.min = col.min;
        range.max = col.max;
        Value v = value;
        ClampToRange(range, col.type, &v);
        Value& cell = c->cells[static_cast<size_t>(row - 1)][static_cast<size_t>(column - 1)];
        changed = !SameValue(col.type, cell, v);
        cell = v;
    }
    Notify(panelHandle, control);
    return changed;
}

// ---- events ---------------------------------------------------------------------------------
int DispatchCtrlEvent(int panel, int control, int event, int data1, int data2) {
    CtrlCallbackPtr cb = nullptr;
    {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        Panel* p = m.panel(panel);
        Control* c = p ? p->find(control) : nullptr;
        if (!c) return 0;
        cb = c->callback;
    }
    return cb ? cb(panel, control, event, nullptr, data1, data2) : 0;
}

int DispatchPanelEvent(int panel, int event, int data1, int data2) {
    PanelCallbackPtr cb = nullptr;
    {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        Panel* p = m.panel(panel);
        if (!p) return 0;
        cb = p->callback;
    }
    return cb ? cb(panel, event, nullptr, data1, data2) : 0;
}

// Scans every menu. If more than one item shares the id, the last one found wins. The callback
// gets the panel the menu bar belongs to.
void DispatchMenu(int menuBar, int item) {
    MenuCallbackPtr cb = nullptr;
    int panel = 0;
    {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        MenuBar* mb = m.menuBar(menuBar);
        if (!mb) return;
        panel = mb->panel;
        for (auto& menu : mb->menus)
            for (auto& it : menu.items)
                if (it.id == item) cb = it.callback;
    }
    if (cb) cb(menuBar, item, nullptr, panel);
}

}  // namespace qd57::ui
