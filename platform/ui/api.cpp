// The user-interface functions that product code calls, over the panel model.
#include <cmath>
#include <cstring>
#include <filesystem>

#include "model.h"
#include "ui.h"

using namespace qd57::ui;

namespace {
// Every function below reaches the one shared model through this accessor and takes its mutex
// before reading or changing panels, controls, pop-ups, menu bars or bitmaps.
Model& M() { return Model::instance(); }

// With no view attached, the change only lands in the model. In this code it is called only after
// the model lock has been released.
void NotifyControl(int panel, int control) {
    if (M().view) M().view->controlChanged(panel, control);
}
void NotifyPanel(int panel) {
    if (M().view) M().view->panelStateChanged(panel);
}

// Copies at most size - 1 bytes and always ends with a zero byte, so "title" in a buffer of size 4
// gives "tit". A null buffer or size 0 writes nothing and is not reported as an error.
void CopyOut(const std::string& s, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return;
    std::size_t n = std::min(s.size(), size - 1);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = 0;
}

// Stores an integer into a control value of the control's own data type (program sets keep
// values outside the control's range; only user input is held to it).
void StoreInt(DataType t, Value& v, long long x) {
    // Narrowing casts wrap the value into the type's range rather than clamping it: 300 stored as
    // U8 becomes 44, and -1 stored as U16 becomes 65535. An unlisted type keeps the number
    // unchanged.
    switch (t) {
        case DataType::I8: x = static_cast<signed char>(x); break;
        case DataType::U8: x = static_cast<unsigned char>(x); break;
        case DataType::I16: x = static_cast<short>(x); break;
        case DataType::U16: x = static_cast<unsigned short>(x); break;
        case DataType::I32: x = static_cast<int>(x); break;
        case DataType::U32: x = static_cast<unsigned int>(x); break;
        case DataType::Double: v.d = static_cast<double>(x); break;
        case DataType::String: v.s = std::to_string(x); break;
        default: break;
    }
    // The integer field is written for every type, Double and String included. The double field is
    // kept in step except for Double, whose exact value was already set above.
    v.i = x;
    if (t != DataType::Double) v.d = static_cast<double>(x);
}
// For Double, the integer copy is the value truncated toward zero (2.7 gives 2, -2.7 gives -2), or
// 0 for NaN, infinity or magnitudes of 9e18 or more, which keeps the cast within long long. String
// stores formatted text and leaves i and d as they were. Other types truncate first and then wrap
// in StoreInt, so 300.9 as U8 becomes 44.
void StoreDouble(DataType t, Value& v, double d) {
    if (t == DataType::Double) {
        v.d = d;
        v.i = std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<long long>(d) : 0;
    } else if (t == DataType::String) {
        v.s = FormatDouble(d);
    } else {
        StoreInt(t, v, std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<long long>(d) : 0);
    }
}

// Tells the view to redraw a text box from its lines.
void RedrawLines(Control& c) {
    // Queued single-line changes are dropped because the full redraw from lines covers them. While
    // linesRedraw stays set, InsertTextBoxLine and DeleteTextBoxLine redraw instead of queuing.
    c.lineInserts.clear();
    c.linesRedraw = true;
}

// Runs `fn` on the control under the lock; notifies the view afterwards when fn returns true.
template <class Fn>
int WithControl(int panel, int control, Fn fn, bool notify = true) {
    // fn runs with the model locked and returns 0 or a UIE_ code, which is passed back unchanged.
    // The view is told only after the lock is released and only on success, so a view that reads
    // the model back through these functions does not block on the same mutex. Getters pass notify
    // as false.
    int r;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        Control* c = p->find(control);
        if (!c) return UIE_BAD_CONTROL;
        r = fn(*c);
    }
    if (notify && r == 0) NotifyControl(panel, control);
    return r;
}
}  // namespace

// ---- panels ---------------------------------------------------------------------------------
int LoadPanel(int parentPanel, const char* panelFile, int resourceId) {
    // A null file name is reported as a missing file; everything else is left to
    // LoadPanelResource.
    if (!panelFile) return UIE_FILE_NOT_FOUND;
    return LoadPanelResource(parentPanel, panelFile, resourceId);
}

// Only the flag changes under the lock. The view is told afterwards, even when the panel was
// already displayed.
int DisplayPanel(int panel) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        p->displayed = true;
    }
    NotifyPanel(panel);
    return 0;
}

// Hiding keeps the panel and its controls in the model; only DiscardPanel removes them.
int HidePanel(int panel) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        p->displayed = false;
    }
    NotifyPanel(panel);
    return 0;
}

int DiscardPanel(int panel) {
    // The work runs in three steps: collect the panel and its descendants under the lock, tell the
    // view with the lock released, then remove them from the model under the lock again.
    std::vector<int> gone;
    {
        std::lock_guard lock(M().mutex);
        if (!M().panel(panel)) return UIE_BAD_PANEL;
        // the panel with everything below it
        gone.push_back(panel);
        // gone grows while it is walked, so each child found is searched for its own children in
        // turn: panel 1 with child 2, and 2 with child 3, gives [1, 2, 3]. The index loop stays
        // valid as push_back reallocates.
        for (size_t i = 0; i < gone.size(); ++i)
            for (auto& [h, p] : M().panels)
                if (p->parent == gone[i]) gone.push_back(h);
    }
    // The view hears of the deepest panels first (3, 2, then 1 for the list above), while every
    // one of them is still in the model.
    if (M().view)
        for (auto it = gone.rbegin(); it != gone.rend(); ++it) M().view->panelDiscarded(*it);
    {
        std::lock_guard lock(M().mutex);
        // Each panel takes its menu bar and every pop-up entry for its handle with it, so the
        // pop-up stack keeps no discarded handle. A handle already gone from the model is skipped.
        for (int h : gone) {
            Panel* p = M().panel(h);
            if (p && p->menuBar) M().menuBars.erase(p->menuBar);
            auto& pops = M().popups;
            pops.erase(std::remove(pops.begin(), pops.end(), h), pops.end());
            M().panels.erase(h);
        }
    }
    return 0;
}

// Pushes onto the stack that RemovePopup pops from the back. Nothing stops the same panel from
// being pushed twice.
int InstallPopup(int panel) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        p->displayed = true;
        M().popups.push_back(panel);
    }
    NotifyPanel(panel);
    return 0;
}

int RemovePopup(int removeAll) {
    // A nonzero removeAll takes down every pop-up, newest first, and zero takes down only the
    // newest. An empty stack gives UIE_NOT_POPUP, but any pending input has already been dropped
    // by then.
    std::vector<int> removed;
    // what was clicked while the pop-up was up must not reach its panels once it has gone
    if (M().view && M().view->isUiThread()) M().view->dropPendingInput();
    {
        std::lock_guard lock(M().mutex);
        auto& pops = M().popups;
        if (pops.empty()) return UIE_NOT_POPUP;
        do {
            int h = pops.back();
            pops.pop_back();
            // A handle whose panel has gone is still popped and still reported to the view.
            if (Panel* p = M().panel(h)) p->displayed = false;
            removed.push_back(h);
        } while (removeAll && !pops.empty());
    }
    // The view is told outside the lock, one panel at a time, in the order the panels were popped.
    for (int h : removed) NotifyPanel(h);
    return 0;
}

// pageIndex counts from 0. A null pageHandle still gets every check, so the call can test that a
// page exists.
int GetPanelHandleFromTabPage(int panel, int tabControl, int pageIndex, int* pageHandle) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(panel);
    if (!p) return UIE_BAD_PANEL;
    Control* c = p->find(tabControl);
    if (!c || c->kind != Kind::Tab) return UIE_BAD_CONTROL;
    if (pageIndex < 0 || pageIndex >= static_cast<int>(c->pages.size())) return UIE_BAD_INDEX;
    if (pageHandle) *pageHandle = c->pages[static_cast<size_t>(pageIndex)];
    return 0;
}

// Returns the panel's menu-bar handle or a negative UIE_ code in the same int; DiscardPanel treats
// 0 as no menu bar.
int GetPanelMenuBar(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(panel);
    if (!p) return UIE_BAD_PANEL;
    return p->menuBar;
}

// Any nonzero value means true. An unknown attribute returns before the view is told, while a
// known one notifies even when nothing changed.
int SetPanelAttribute(int panel, int attribute, int value) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        switch (attribute) {
            case ATTR_MAIN_WINDOW: p->mainWindow = value != 0; break;
            case ATTR_VISIBLE: p->displayed = value != 0; break;
            default: return UIE_BAD_ATTRIBUTE;
        }
    }
    NotifyPanel(panel);
    return 0;
}

// A null title is refused with the same code as an unknown attribute.
int SetPanelAttribute(int panel, int attribute, const char* value) {
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(panel);
        if (!p) return UIE_BAD_PANEL;
        if (attribute != ATTR_TITLE || !value) return UIE_BAD_ATTRIBUTE;
        p->title = value;
    }
    NotifyPanel(panel);
    return 0;
}

// value must point to an int; the flags come back as 0 or 1.
int GetPanelAttribute(int panel, int attribute, int* value) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(panel);
    if (!p) return UIE_BAD_PANEL;
    switch (attribute) {
        case ATTR_MAIN_WINDOW: *value = p->mainWindow; return 0;
        case ATTR_VISIBLE: *value = p->displayed; return 0;
        default: return UIE_BAD_ATTRIBUTE;
    }
}

// The title is cut to fit size as CopyOut does.
int GetPanelAttribute(int panel, int attribute, char* value, std::size_t size) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(panel);
    if (!p) return UIE_BAD_PANEL;
    if (attribute != ATTR_TITLE) return UIE_BAD_ATTRIBUTE;
    CopyOut(p->title, value, size);
    return 0;
}

// ---- values ---------------------------------------------------------------------------------
int SetCtrlValInt(int panel, int control, long long value) {
    // Tabs and command buttons hold no value and are refused. Any other control stores the value
    // through its own data type.
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind == Kind::Tab || c.kind == Kind::Command)
            return static_cast<int>(UIE_BAD_ATTRIBUTE);
        StoreInt(c.type, c.value, value);
        return 0;
    });
}
int SetCtrlValDouble(int panel, int control, double value) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind == Kind::Tab || c.kind == Kind::Command)
            return static_cast<int>(UIE_BAD_ATTRIBUTE);
        StoreDouble(c.type, c.value, value);
        return 0;
    });
}
// A text box splits the string at each newline and drops carriage returns, so "a\r\nb\n" gives
// lines "a" and "b", and "a\n\nb" keeps an empty middle line. A trailing newline adds no empty
// last line, an empty string leaves no lines, and text boxes skip the String type check below.
int SetCtrlValString(int panel, int control, const char* value) {
    return WithControl(panel, control, [&](Control& c) {
        if (!value) return static_cast<int>(UIE_BAD_VALUE);
        if (c.kind == Kind::TextBox) {
            c.lines.clear();
            std::string s = value, line;
            for (char ch : s) {
                if (ch == '\n') {
                    c.lines.push_back(line);
                    line.clear();
                } else if (ch != '\r') {
                    line += ch;
                }
            }
            if (!line.empty()) c.lines.push_back(line);
            RedrawLines(c);
            return 0;
        }
        // Other controls accept text only when their data type is String.
        if (c.type != DataType::String) return static_cast<int>(UIE_BAD_VALUE);
        c.value.s = value;
        // A maxLength of 0 or less means no limit; with a maxLength of 3, "abcdef" is stored as
        // "abc".
        if (c.maxLength > 0 && static_cast<int>(c.value.s.size()) > c.maxLength)
            c.value.s.resize(static_cast<size_t>(c.maxLength));
        return 0;
    });
}
// Double values are truncated toward zero, so 3.9 reads as 3. String controls are refused rather
// than parsed.
int GetCtrlValInt(int panel, int control, long long* value) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.type == DataType::String) return static_cast<int>(UIE_BAD_VALUE);
            *value = c.type == DataType::Double ? static_cast<long long>(c.value.d) : c.value.i;
            return 0;
        },
        false);
}
// Integer types read back as the stored integer converted to double. String controls are refused.
int GetCtrlValDouble(int panel, int control, double* value) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.type == DataType::String) return static_cast<int>(UIE_BAD_VALUE);
            *value = c.type == DataType::Double ? c.value.d : static_cast<double>(c.value.i);
            return 0;
        },
        false);
}
// Each line is followed by a newline, so lines "a" and "b" read as "a\nb\n", which
// SetCtrlValString splits back into the same two lines.
int GetCtrlValString(int panel, int control, char* buffer, std::size_t size) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.kind == Kind::TextBox) {
                std::string all;
                for (auto& l : c.lines) all += l + "\n";
                CopyOut(all, buffer, size);
                return 0;
            }
            if (c.type != DataType::String) return static_cast<int>(UIE_BAD_VALUE);
            CopyOut(c.value.s, buffer, size);
            return 0;
        },
        false);
}

// ---- attributes -----------------------------------------------------------------------------
int SetCtrlAttributeInt(int panel, int control, int attribute, long long value) {
    // ATTR_CTRL_VAL goes through the value setter, so it gets the same kind checks and type
    // storage as SetCtrlValInt.
    if (attribute == ATTR_CTRL_VAL) return SetCtrlValInt(panel, control, value);
    return WithControl(panel, control, [&](Control& c) {
        switch (attribute) {
            case ATTR_DIMMED: c.dimmed = value != 0; return 0;
            case ATTR_VISIBLE: c.visible = value != 0; return 0;
            case ATTR_MAX_VALUE: c.max = static_cast<double>(value); return 0;
            case ATTR_MIN_VALUE: c.min = static_cast<double>(value); return 0;
            // Enabled on a non-timer is an unknown attribute, while a bad interval (on a
            // non-timer, or not above 0) is a bad value.
            case ATTR_ENABLED:
                if (c.kind != Kind::Timer) return static_cast<int>(UIE_BAD_ATTRIBUTE);
                c.enabled = value != 0;
                return 0;
            case ATTR_INTERVAL:
                if (c.kind != Kind::Timer || value <= 0) return static_cast<int>(UIE_BAD_VALUE);
                c.interval = static_cast<double>(value);
                return 0;
            default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
        }
    });
}
// !(value > 0) refuses NaN as well as 0 and negatives. For dimmed and visible, any value other
// than 0, NaN included, counts as true. ATTR_ENABLED is not accepted here.
int SetCtrlAttributeDouble(int panel, int control, int attribute, double value) {
    if (attribute == ATTR_CTRL_VAL) return SetCtrlValDouble(panel, control, value);
    return WithControl(panel, control, [&](Control& c) {
        switch (attribute) {
            case ATTR_MAX_VALUE: c.max = value; return 0;
            case ATTR_MIN_VALUE: c.min = value; return 0;
            case ATTR_INTERVAL:
                if (c.kind != Kind::Timer || !(value > 0)) return static_cast<int>(UIE_BAD_VALUE);
                c.interval = value;
                return 0;
            case ATTR_DIMMED: c.dimmed = value != 0; return 0;
            case ATTR_VISIBLE: c.visible = value != 0; return 0;
            default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
        }
    });
}
// value is checked for null before the attribute, so a null with an unknown attribute gives
// UIE_BAD_VALUE.
int SetCtrlAttributeString(int panel, int control, int attribute, const char* value) {
    if (attribute == ATTR_CTRL_VAL) return SetCtrlValString(panel, control, value);
    return WithControl(panel, control, [&](Control& c) {
        if (!value) return static_cast<int>(UIE_BAD_VALUE);
        switch (attribute) {
            case ATTR_LABEL_TEXT: c.label = value; return 0;
            case ATTR_TOOLTIP_TEXT: c.tooltip = value; return 0;
            default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
        }
    });
}
// Minimum and maximum come back truncated to integers, and the interval is readable only through
// GetCtrlAttributeDouble. Enabled is read for any kind of control, not only timers.
int GetCtrlAttributeInt(int panel, int control, int attribute, long long* value) {
    if (attribute == ATTR_CTRL_VAL) return GetCtrlValInt(panel, control, value);
    return WithControl(
        panel, control,
        [&](Control& c) {
            switch (attribute) {
                case ATTR_DIMMED: *value = c.dimmed; return 0;
                case ATTR_VISIBLE: *value = c.visible; return 0;
                case ATTR_MAX_VALUE: *value = static_cast<long long>(c.max); return 0;
                case ATTR_MIN_VALUE: *value = static_cast<long long>(c.min); return 0;
                case ATTR_ENABLED: *value = c.enabled; return 0;
                default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
            }
        },
        false);
}
// Only the range and the interval are readable as doubles; the flags need GetCtrlAttributeInt.
int GetCtrlAttributeDouble(int panel, int control, int attribute, double* value) {
    if (attribute == ATTR_CTRL_VAL) return GetCtrlValDouble(panel, control, value);
    return WithControl(
        panel, control,
        [&](Control& c) {
            switch (attribute) {
                case ATTR_MAX_VALUE: *value = c.max; return 0;
                case ATTR_MIN_VALUE: *value = c.min; return 0;
                case ATTR_INTERVAL: *value = c.interval; return 0;
                default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
            }
        },
        false);
}
// Only the label and tooltip texts are readable here, and both are cut to fit size through
// CopyOut.
int GetCtrlAttributeString(int panel, int control, int attribute, char* buffer, std::size_t size) {
    if (attribute == ATTR_CTRL_VAL) return GetCtrlValString(panel, control, buffer, size);
    return WithControl(
        panel, control,
        [&](Control& c) {
            switch (attribute) {
                case ATTR_LABEL_TEXT: CopyOut(c.label, buffer, size); return 0;
                case ATTR_TOOLTIP_TEXT: CopyOut(c.tooltip, buffer, size); return 0;
                default: return static_cast<int>(UIE_BAD_ATTRIBUTE);
            }
        },
        false);
}

// Accepts only the tooltip text, then behaves as SetCtrlAttributeString with it, null text
// included.
int SetCtrlToolTipAttribute(int panel, int control, int attribute, const char* text) {
    if (attribute != ATTR_TOOLTIP_TEXT) return UIE_BAD_ATTRIBUTE;
    return SetCtrlAttributeString(panel, control, ATTR_TOOLTIP_TEXT, text);
}

// Index counts from 0. The chosen item's value, not its index, is stored through the control's
// data type, so an item value outside that type wraps as StoreInt does.
int SetCtrlIndex(int panel, int control, int index) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Ring) return static_cast<int>(UIE_BAD_CONTROL);
        if (index < 0 || index >= static_cast<int>(c.items.size()))
            return static_cast<int>(UIE_BAD_INDEX);
        StoreInt(c.type, c.value, c.items[static_cast<size_t>(index)].value);
        return 0;
    });
}

// ---- control arrays -------------------------------------------------------------------------
// An array handle packs the panel handle and the array's resource id.
namespace {
// An array handle is panel * 1000 + resource id: panel 4 with array 7 gives 4007, which / and %
// split back. The pair comes back whole only for ids 0 to 999.
constexpr int kArrayShift = 1000;
// The member ids are copied out under the lock so that callers loop over them afterwards. Each
// per-member call takes the same non-recursive mutex itself and could not run while it was held.
bool ArrayMembers(int array, int* panel, std::vector<int>* ids) {
    std::lock_guard lock(M().mutex);
    *panel = array / kArrayShift;
    Panel* p = M().panel(*panel);
    if (!p) return false;
    auto it = p->arrays.find(array % kArrayShift);
    if (it == p->arrays.end()) return false;
    *ids = it->second;
    return true;
}
}  // namespace

// Returns the packed handle or a negative UIE_ code.
int GetCtrlArrayFromResourceID(int panel, int arrayResourceId) {
    std::lock_guard lock(M().mutex);
    Panel* p = M().panel(panel);
    if (!p) return UIE_BAD_PANEL;
    if (!p->arrays.count(arrayResourceId)) return UIE_BAD_CONTROL;
    return panel * kArrayShift + arrayResourceId;
}
// Each member is set through SetCtrlAttributeInt and notified on its own. A member that refuses
// the attribute is skipped silently, and the call still returns 0.
int SetCtrlArrayAttribute(int array, int attribute, long long value) {
    int panel;
    std::vector<int> ids;
    if (!ArrayMembers(array, &panel, &ids)) return UIE_BAD_CONTROL;
    for (int id : ids) SetCtrlAttributeInt(panel, id, attribute, value);
    return 0;
}
// Members that refuse the value, such as tabs or command buttons, do not fail the call, which
// returns 0 once the array is found.
int SetCtrlArrayVal(int array, long long value) {
    int panel;
    std::vector<int> ids;
    if (!ArrayMembers(array, &panel, &ids)) return UIE_BAD_CONTROL;
    for (int id : ids) SetCtrlValInt(panel, id, value);
    return 0;
}

// ---- text boxes -----------------------------------------------------------------------------
int InsertTextBoxLine(int panel, int control, int index, const char* text) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::TextBox || !text) return static_cast<int>(UIE_BAD_CONTROL);
        // Any index below 0 or past the last line appends, so with 3 lines, index 10 inserts at 3.
        const int at = index < 0 || index >= static_cast<int>(c.lines.size())
                           ? static_cast<int>(c.lines.size())
                           : index;
        // Text holding a newline is still stored as a single line, and the redraw below is forced
        // for it.
        c.lines.emplace(c.lines.begin() + at, text);
        // The view follows one line at a time, unless it has fallen far behind (or no view
        // follows at all) or the text breaks into more lines.
        constexpr size_t kMaxPending = 256;
        if (!M().view || c.linesRedraw || c.lineInserts.size() >= kMaxPending ||
            std::strpbrk(text, "\r\n"))
            RedrawLines(c);
        else
            c.lineInserts.push_back({at, text});
        return 0;
    });
}
int DeleteTextBoxLine(int panel, int control, int index) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::TextBox) return static_cast<int>(UIE_BAD_CONTROL);
        // Unlike insertion, an index outside 0 to size - 1 is refused rather than clamped.
        if (index < 0 || index >= static_cast<int>(c.lines.size()))
            return static_cast<int>(UIE_BAD_INDEX);
        c.lines.erase(c.lines.begin() + index);
        constexpr size_t kMaxPending = 512;  // an insertion and a removal per console line
        if (!M().view || c.linesRedraw || c.lineInserts.size() >= kMaxPending)
            RedrawLines(c);
        else
            c.lineInserts.push_back({index, {}, true});
        return 0;
    });
}
// A non-empty text becomes one line as it stands, newlines included, unlike SetCtrlValString,
// which splits it. Null or empty text leaves the box with no lines, and the whole box is always
// redrawn.
int ResetTextBox(int panel, int control, const char* text) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::TextBox) return static_cast<int>(UIE_BAD_CONTROL);
        c.lines.clear();
        if (text && *text) c.lines.emplace_back(text);
        RedrawLines(c);
        return 0;
    });
}
// count must point to an int; only text boxes answer.
int GetNumTextBoxLines(int panel, int control, int* count) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.kind != Kind::TextBox) return static_cast<int>(UIE_BAD_CONTROL);
            *count = static_cast<int>(c.lines.size());
            return 0;
        },
        false);
}
// index counts from 0. The line comes back without a newline, cut to fit size.
int GetTextBoxLine(int panel, int control, int index, char* buffer, std::size_t size) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.kind != Kind::TextBox) return static_cast<int>(UIE_BAD_CONTROL);
            if (index < 0 || index >= static_cast<int>(c.lines.size()))
                return static_cast<int>(UIE_BAD_INDEX);
            CopyOut(c.lines[static_cast<size_t>(index)], buffer, size);
            return 0;
        },
        false);
}

// ---- tables ---------------------------------------------------------------------------------
namespace {
// Cells count from 1, with x the column and y the row, so Point{2, 1} is columns[1] and
// cells[0][1]. fn receives the column (for its data type) and the cell value, under the model
// lock.
template <class Fn>
int WithCell(int panel, int control, Point cell, Fn fn, bool notify) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            if (c.kind != Kind::Table) return static_cast<int>(UIE_BAD_CONTROL);
            // Bounds come from rows and the column count, so cells must hold rows rows, each as
            // wide as columns.
            if (cell.y < 1 || cell.y > c.rows || cell.x < 1 ||
                cell.x > static_cast<int>(c.columns.size()))
                return static_cast<int>(UIE_BAD_INDEX);
            return fn(c.columns[static_cast<size_t>(cell.x - 1)],
                      c.cells[static_cast<size_t>(cell.y - 1)][static_cast<size_t>(cell.x - 1)]);
        },
        notify);
}
}  // namespace

// The cell is stored through its column's data type and wraps like a control value.
int SetTableCellValInt(int panel, int control, Point cell, long long value) {
    return WithCell(
        panel, control, cell,
        [&](TableColumn& col, Value& v) {
            StoreInt(col.type, v, value);
            return 0;
        },
        true);
}
int SetTableCellValDouble(int panel, int control, Point cell, double value) {
    return WithCell(
        panel, control, cell,
        [&](TableColumn& col, Value& v) {
            StoreDouble(col.type, v, value);
            return 0;
        },
        true);
}
// Only String columns take text. Unlike a control value, the text is not cut to any maximum
// length.
int SetTableCellValString(int panel, int control, Point cell, const char* value) {
    return WithCell(
        panel, control, cell,
        [&](TableColumn& col, Value& v) {
            if (col.type != DataType::String || !value) return static_cast<int>(UIE_BAD_VALUE);
            v.s = value;
            return 0;
        },
        true);
}
// Double cells truncate toward zero; String cells are refused.
int GetTableCellValInt(int panel, int control, Point cell, long long* value) {
    return WithCell(
        panel, control, cell,
        [&](TableColumn& col, Value& v) {
            if (col.type == DataType::String) return static_cast<int>(UIE_BAD_VALUE);
            *value = col.type == DataType::Double ? static_cast<long long>(v.d) : v.i;
            return 0;
        },
        false);
}
int GetTableCellValDouble(int panel, int control, Point cell, double* value) {
    return WithCell(
        panel, control, cell,
        [&](TableColumn& col, Value& v) {
            if (col.type == DataType::String) return static_cast<int>(UIE_BAD_VALUE);
            *value = col.type == DataType::Double ? v.d : static_cast<double>(v.i);
            return 0;
        },
        false);
}

// ---- pictures -------------------------------------------------------------------------------
int GetBitmapFromFile(const char* file, int* bitmap) {
    // Only the path is recorded, and a new handle is given on each call, even for a file already
    // registered. A missing file or a failed check gives UIE_FILE_NOT_FOUND, and the error_code
    // keeps filesystem from throwing.
    if (!file || !bitmap) return UIE_BAD_VALUE;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return UIE_FILE_NOT_FOUND;
    std::lock_guard lock(M().mutex);
    int h = M().nextBitmap++;
    M().bitmaps[h] = file;
    *bitmap = h;
    return 0;
}
int SetCtrlBitmap(int panel, int control, int /*imageId*/, int bitmap) {
    // The bitmap's path is copied under one lock and the control is changed under a second one,
    // since WithControl takes the same non-recursive mutex.
    std::string file;
    {
        std::lock_guard lock(M().mutex);
        auto it = M().bitmaps.find(bitmap);
        // Handle 0, when not registered, passes with an empty path and clears the control's
        // picture. Any other unknown handle is refused.
        if (bitmap != 0 && it == M().bitmaps.end()) return UIE_BAD_VALUE;
        if (it != M().bitmaps.end()) file = it->second;
    }
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Picture) return static_cast<int>(UIE_BAD_CONTROL);
        c.bitmap = bitmap;
        c.picture = file;
        return 0;
    });
}

// ---- menus ----------------------------------------------------------------------------------
namespace {
// Every menu of the bar is searched, and the first item with that id wins. Separators never match,
// and a null bar finds nothing.
MenuItem* FindItem(MenuBar* mb, int item) {
    if (!mb) return nullptr;
    for (auto& menu : mb->menus)
        for (auto& it : menu.items)
            if (it.id == item && !it.separator) return &it;
    return nullptr;
}
}  // namespace

// An unknown bar is reported as UIE_BAD_PANEL and an unknown item as UIE_BAD_INDEX. The view hears
// of the bar after the lock is released.
int SetMenuBarAttribute(int menuBar, int menuItem, int attribute, int value) {
    {
        std::lock_guard lock(M().mutex);
        MenuBar* mb = M().menuBar(menuBar);
        if (!mb) return UIE_BAD_PANEL;
        MenuItem* it = FindItem(mb, menuItem);
        if (!it) return UIE_BAD_INDEX;
        if (attribute == ATTR_CHECKED)
            it->checked = value != 0;
        else if (attribute == ATTR_DIMMED)
            it->dimmed = value != 0;
        else
            return UIE_BAD_ATTRIBUTE;
    }
    if (M().view) M().view->menuChanged(menuBar);
    return 0;
}
int GetMenuBarAttribute(int menuBar, int menuItem, int attribute, int* value) {
    std::lock_guard lock(M().mutex);
    // An unknown bar and an unknown item both give UIE_BAD_INDEX, since FindItem returns null for
    // a null bar.
    MenuItem* it = FindItem(M().menuBar(menuBar), menuItem);
    if (!it) return UIE_BAD_INDEX;
    if (attribute == ATTR_CHECKED)
        *value = it->checked;
    else if (attribute == ATTR_DIMMED)
        *value = it->dimmed;
    else
        return UIE_BAD_ATTRIBUTE;
    return 0;
}

// ---- graphs ---------------------------------------------------------------------------------
int PlotXY(int panel, int control, const void* x, const void* y, std::size_t count, int xType,
           int yType, int /*plotStyle*/, int /*pointStyle*/, int lineStyle, int /*pointFrequency*/,
           int color) {
    // Both arrays must hold count doubles; other value types are refused before the control is
    // looked at. Of the style arguments, only color and line style are kept.
    if (!x || !y || xType != VAL_DOUBLE || yType != VAL_DOUBLE) return UIE_BAD_VALUE;
    int handle = 0;
    int r = WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Graph) return static_cast<int>(UIE_BAD_CONTROL);
        Plot p;
        // Handles come from a counter in the control, so one removed by DeleteGraphPlot is not
        // handed out again.
        p.handle = c.nextPlot++;
        const double* xs = static_cast<const double*>(x);
        const double* ys = static_cast<const double*>(y);
        p.x.assign(xs, xs + count);
        p.y.assign(ys, ys + count);
        p.color = color;
        p.lineStyle = lineStyle;
        c.plots.push_back(p);
        handle = p.handle;
        return 0;
    });
    // fn returns 0 on success, so the caller gets the new plot's handle; a failure gives the
    // negative code.
    return r < 0 ? r : handle;
}
int DeleteGraphPlot(int panel, int control, int plot, int /*drawMode*/) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Graph) return static_cast<int>(UIE_BAD_CONTROL);
        // A plot of -1 deletes every plot of the graph; any other handle must exist.
        if (plot == -1) {
            c.plots.clear();
            return 0;
        }
        auto it = std::find_if(c.plots.begin(), c.plots.end(),
                               [&](const Plot& p) { return p.handle == plot; });
        if (it == c.plots.end()) return static_cast<int>(UIE_BAD_INDEX);
        c.plots.erase(it);
        return 0;
    });
}
int SetPlotAttribute(int panel, int control, int plot, int attribute, const char* value) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Graph) return static_cast<int>(UIE_BAD_CONTROL);
        // The legend text is the one plot attribute accepted, and a null text is refused as a bad
        // attribute.
        if (attribute != ATTR_PLOT_LG_TEXT || !value) return static_cast<int>(UIE_BAD_ATTRIBUTE);
        for (auto& p : c.plots)
            if (p.handle == plot) {
                p.legend = value;
                return 0;
            }
        return static_cast<int>(UIE_BAD_INDEX);
    });
}
int SetAxisScalingMode(int panel, int control, int axis, int mode, double min, double max) {
    return WithControl(panel, control, [&](Control& c) {
        if (c.kind != Kind::Graph) return static_cast<int>(UIE_BAD_CONTROL);
        // Any axis other than VAL_XAXIS selects the y axis, and any mode other than VAL_AUTOSCALE
        // becomes manual. Autoscale keeps the stored range, while manual takes min and max as
        // given, unchecked.
        Axis& a = axis == VAL_XAXIS ? c.xAxis : c.yAxis;
        a.mode = mode == VAL_AUTOSCALE ? VAL_AUTOSCALE : VAL_MANUAL;
        if (a.mode == VAL_MANUAL) {
            a.min = min;
            a.max = max;
        }
        return 0;
    });
}
int SetAxisRange(int panel, int control, int xMode, double xMin, double xMax, int yMode,
                 double yMin, double yMax) {
    return WithControl(panel, control, [&](Control& c) {
        // The two axes are handled independently, so one call can fix x and leave y as it was. A
        // manual range keeps the axis label.
        if (c.kind != Kind::Graph) return static_cast<int>(UIE_BAD_CONTROL);
        // mode 0 = manual with the given range, 1 = automatic; other modes leave the axis.
        if (xMode == VAL_MANUAL)
            c.xAxis = Axis{VAL_MANUAL, xMin, xMax, c.xAxis.label};
        else if (xMode == VAL_AUTOSCALE)
            c.xAxis.mode = VAL_AUTOSCALE;
        if (yMode == VAL_MANUAL)
            c.yAxis = Axis{VAL_MANUAL, yMin, yMax, c.yAxis.label};
        else if (yMode == VAL_AUTOSCALE)
            c.yAxis.mode = VAL_AUTOSCALE;
        return 0;
    });
}
int GetGraphCursor(int panel, int control, int cursor, double* x, double* y) {
    return WithControl(
        panel, control,
        [&](Control& c) {
            // Only cursor 1 exists. A null x or y is skipped, so one coordinate can be read alone.
            if (c.kind != Kind::Graph || cursor != 1) return static_cast<int>(UIE_BAD_CONTROL);
            if (x) *x = c.cursorX;
            if (y) *y = c.cursorY;
            return 0;
        },
        false);
}
int SetGraphCursor(int panel, int control, int cursor, double x, double y) {
    return WithControl(panel, control, [&](Control& c) {
        // The coordinates are stored as given, not checked against the axis ranges.
        if (c.kind != Kind::Graph || cursor != 1) return static_cast<int>(UIE_BAD_CONTROL);
        c.cursorX = x;
        c.cursorY = y;
        return 0;
    });
}
