/*
 * Runs a text script of user actions and checks against the panel model, one line at a time on the
 * view's event loop. Start reads every line, makes the single driver and posts its first step;
 * step skips blank and # lines, executes one line and posts itself again after the delay that line
 * asks for, while a waitfor hands over to poll, which posts step back once it matches or times
 * out. Each action resolves its panel and control under the model mutex, goes to the widgets
 * through the view's userInput, and falls back to dispatching the model's events when no widget
 * takes it. Printed results go to stdout; refused actions, timeouts and changed values are
 * reported on stderr and the script goes on, while a script error ends the process with status 3.
 */
#include "script.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "model.h"

namespace qd57::ui {

namespace {
// The one running driver: Start replaces it, and active returns it, or null before any Start.
std::unique_ptr<ScriptDriver> gDriver;

// A steady clock, so a waitfor deadline does not move when the wall clock is set.
long long NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Thrown for a line that cannot be carried out at all; execute reports it and ends the process.
struct ScriptError {
    std::string reason;
};
// Thrown when the action is refused as a user's would be (modal pop-up elsewhere, dimmed or hidden
// control, dimmed menu item, read-only column); execute reports it and the script goes on.
struct Blocked {};

// An optional leading minus, then at least one digit: "0" and "-12" pass, while "", "-", "+3" and
// "1.5" fail.
bool IsInt(const std::string& s) {
    if (s.empty()) return false;
    size_t i = (s[0] == '-') ? 1 : 0;
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// PANEL: a resource id (its newest instance), R/T/P for page P of tab control T on panel R,
// or a constant name from the panel file.
int ResolvePanel(Model& m, const std::string& word) {
    // A plain number names the newest instance of that resource id.
    if (IsInt(word)) {
        Panel* p = m.panelByResource(std::atoi(word.c_str()));
        if (!p) throw ScriptError{"no panel " + word};
        return p->handle;
    }
    // The page form: with only one slash, the tab and page parts stay empty and fail IsInt, so
    // "3/7" is a bad page name.
    size_t s1 = word.find('/');
    if (s1 != std::string::npos) {
        size_t s2 = word.find('/', s1 + 1);
        std::string r = word.substr(0, s1);
        std::string t = s2 == std::string::npos ? "" : word.substr(s1 + 1, s2 - s1 - 1);
        std::string pg = s2 == std::string::npos ? "" : word.substr(s2 + 1);
        if (!IsInt(r) || !IsInt(t) || !IsInt(pg)) throw ScriptError{"bad page name " + word};
        Panel* p = m.panelByResource(std::atoi(r.c_str()));
        Control* c = p ? p->find(std::atoi(t.c_str())) : nullptr;
        if (!c || c->kind != Kind::Tab) throw ScriptError{"no tab control " + word};
        // "3/7/1" gives the handle of the tab control's page at index 1, counting from 0 in the
        // order of its pages.
        int index = std::atoi(pg.c_str());
        if (index < 0 || index >= static_cast<int>(c->pages.size()))
            throw ScriptError{"no page " + word};
        return c->pages[static_cast<size_t>(index)];
    }
    Panel* p = m.panelByName(word);
    if (!p) throw ScriptError{"no panel " + word};
    return p->handle;
}

// Expects a handle from ResolvePanel and the model mutex held; a numeric word is a control id, any
// other word a constant name.
Control& ResolveControl(Model& m, int panel, const std::string& word) {
    Panel* p = m.panel(panel);
    Control* c = IsInt(word) ? p->find(std::atoi(word.c_str())) : p->findByName(word);
    if (!c) throw ScriptError{"no control " + word};
    return *c;
}

// "COMMIT" and "EVENT_COMMIT" give the same event; a bare number is taken as it stands, while
// "EVENT_42" is neither a name nor a number and throws.
int EventByName(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"COMMIT", EVENT_COMMIT},           {"VAL_CHANGED", EVENT_VAL_CHANGED},
        {"LEFT_CLICK", EVENT_LEFT_CLICK},   {"LEFT_DOUBLE_CLICK", EVENT_LEFT_DOUBLE_CLICK},
        {"RIGHT_CLICK", EVENT_RIGHT_CLICK}, {"GOT_FOCUS", EVENT_GOT_FOCUS},
        {"LOST_FOCUS", EVENT_LOST_FOCUS},   {"CLOSE", EVENT_CLOSE},
        {"TIMER_TICK", EVENT_TIMER_TICK},
    };
    std::string n = name.rfind("EVENT_", 0) == 0 ? name.substr(6) : name;
    auto it = names.find(n);
    if (it == names.end()) {
        if (IsInt(name)) return std::atoi(name.c_str());
        throw ScriptError{"unknown event " + name};
    }
    return it->second;
}

// Pairs x[i]:y[i], blank-separated, only as far as the shorter vector goes: three x values and two
// y values give two pairs.
std::string Lines(const std::vector<double>& x, const std::vector<double>& y) {
    std::string s;
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) {
        if (i) s += ' ';
        s += FormatDouble(x[i]) + ":" + FormatDouble(y[i]);
    }
    return s;
}

// The value a control shows, in the printed form; text boxes give one entry per line.
std::vector<std::string> Shown(const Control& c) {
    // Every kind except a text box gives exactly one entry, the one print shows; a text box gives
    // one per line, any of which a waitfor may match.
    switch (c.kind) {
        case Kind::TextBox: return {c.lines.begin(), c.lines.end()};
        case Kind::Graph: return {FormatDouble(c.cursorX)};
        case Kind::Timer: return {std::to_string(c.enabled ? 1 : 0)};
        case Kind::Picture: return {c.picture};
        // These kinds have no value of their own to show and always read "0".
        case Kind::Command:
        case Kind::Tab: return {"0"};
        default: return {FormatValue(c, c.value)};
    }
}

// Flags read "1" or "0"; an attribute name not listed here is a script error.
std::string Attribute(const Control& c, const std::string& attr) {
    if (attr == "dimmed") return c.dimmed ? "1" : "0";
    if (attr == "visible") return c.visible ? "1" : "0";
    if (attr == "label") return c.label;
    if (attr == "tooltip") return c.tooltip;
    // Printed as a whole number unless the control's type is Double, the cast cutting off any
    // fraction.
    if (attr == "min" || attr == "max") {
        double v = attr == "min" ? c.min : c.max;
        return c.type == DataType::Double ? FormatDouble(v)
                                          : std::to_string(static_cast<long long>(v));
    }
    if (attr == "enabled") return c.enabled ? "1" : "0";
    if (attr == "interval") return FormatDouble(c.interval);
    if (attr == "lines") return std::to_string(c.lines.size());
    // The position, from 0, of the first item whose value equals the control's integer value, or
    // "-1" when none does.
    if (attr == "index") {
        for (size_t i = 0; i < c.items.size(); ++i)
            if (c.items[i].value == c.value.i) return std::to_string(i);
        return "-1";
    }
    if (attr == "plots") return std::to_string(c.plots.size());
    // The plot attributes describe the last plot in the list, and are empty when there is none.
    if (attr == "points") return c.plots.empty() ? "" : Lines(c.plots.back().x, c.plots.back().y);
    if (attr == "legend") return c.plots.empty() ? "" : c.plots.back().legend;
    if (attr == "color") return c.plots.empty() ? "" : std::to_string(c.plots.back().color);
    if (attr == "cursor") return FormatDouble(c.cursorX) + " " + FormatDouble(c.cursorY);
    // An axis reads as its mode, then its limits, for example "auto 0 10".
    if (attr == "xrange" || attr == "yrange") {
        const Axis& a = attr == "xrange" ? c.xAxis : c.yAxis;
        return std::string(a.mode == VAL_AUTOSCALE ? "auto" : "manual") + " " +
               FormatDouble(a.min) + " " + FormatDouble(a.max);
    }
    throw ScriptError{"unknown attribute " + attr};
}

// A ring takes an integer that must be one of its items' values, whatever t says; other kinds
// parse as t, and ParseValue's reason becomes the error.
Value ParseFor(const Control& c, DataType t, const std::string& text) {
    Value v;
    std::string why;
    if (c.kind == Kind::Ring) {
        if (!ParseValue(c, DataType::I32, text, &v, &why)) throw ScriptError{why};
        for (const auto& it : c.items)
            if (it.value == v.i) return v;
        throw ScriptError{"the ring has no item of value " + text};
    }
    if (!ParseValue(c, t, text, &v, &why)) throw ScriptError{why};
    return v;
}
}  // namespace

std::vector<std::string> SplitScriptLine(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            while (i < line.size() && line[i] != '"') {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    (line[i + 1] == '"' || line[i + 1] == '\\'))
                    ++i;
                w += line[i++];
            }
            ++i;  // closing quote
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w += line[i++];
        }
        words.push_back(w);
    }
    return words;
}

ScriptDriver* ScriptDriver::active() { return gDriver.get(); }

// Flushed after every line, so a reader on a pipe sees each printed result at once.
void ScriptDriver::Emit(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The whole file is read before anything runs; a trailing carriage return is dropped so files with
// CRLF line ends split the same way.
bool ScriptDriver::Start(const std::string& path, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read " + path;
        return false;
    }
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(in, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    gDriver.reset(new ScriptDriver(std::move(lines)));
    Model& m = Model::instance();
    // Nothing runs until the view's loop does; with no view the script is loaded but its first
    // step is never posted, yet Start still returns true.
    if (m.view) m.view->post([] { gDriver->step(); }, 0);
    return true;
}

// Answers queued per kind by "answer" lines, taken first in, first out; nullopt when that kind's
// queue is empty.
std::optional<std::string> ScriptDriver::takeAnswer(const std::string& kind) {
    auto& q = answers_[kind];
    if (q.empty()) return std::nullopt;
    std::string a = q.front();
    q.pop_front();
    return a;
}

// At most one action per call: skipped lines cost nothing, then the next step is posted after the
// action's delay, so the view handles its events between lines. Reaching the end just returns.
void ScriptDriver::step() {
    while (next_ < lines_.size()) {
        std::string line = lines_[next_++];
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        int delay = execute(line);
        // Only waitfor returns -1: its poll posts step itself.
        if (delay < 0) return;  // a waitfor polls and resumes by itself
        Model::instance().view->post([this] { step(); }, delay);
        return;
    }
}

// Checks every 10 ms until a match or the deadline; six or more words compare the attribute w[3]
// with w[4], fewer compare the value against every entry of Shown.
void ScriptDriver::poll(const std::string& line, long long deadlineMs) {
    // waitfor PANEL CTRL VALUE MS, or waitfor PANEL CTRL ATTR VALUE MS for an attribute
    auto w = SplitScriptLine(line);
    bool match = false;
    try {
        Model& m = Model::instance();
        std::lock_guard lock(m.mutex);
        int panel = ResolvePanel(m, w[1]);
        Control& c = ResolveControl(m, panel, w[2]);
        if (w.size() >= 6) {
            match = Attribute(c, w[3]) == w[4];
        } else {
            for (const auto& s : Shown(c))
                if (s == w[3]) match = true;
        }
    } catch (const ScriptError&) {
        // the panel may not exist yet (a pop-up still to come): keep waiting
    }
    // A timeout goes on to the next line just as a match does; only the stderr line tells them
    // apart.
    if (match || NowMs() >= deadlineMs) {
        if (!match) std::fprintf(stderr, "script timeout: %s\n", line.c_str());
        Model::instance().view->post([this] { step(); }, 0);
        return;
    }
    Model::instance().view->post([this, line, deadlineMs] { poll(line, deadlineMs); }, 10);
}

// Returns the milliseconds to wait before the next line, or -1 when waitfor takes over. The verbs
// that only wait, answer, snap or print come first; all the rest are a user's actions.
int ScriptDriver::execute(const std::string& line) {
    Model& m = Model::instance();
    auto w = SplitScriptLine(line);
    const std::string& verb = w[0];
    // The line must have at least n words, the verb counted.
    auto need = [&](size_t n) {
        if (w.size() < n) throw ScriptError{"too few words"};
    };
    try {
        if (verb == "wait") {
            need(2);
            return std::max(0, std::atoi(w[1].c_str()));
        }
        if (verb == "waitfor") {
            need(5);
            // The timeout is the last word, so "waitfor 3 OK 1 2000" waits up to 2000 ms and
            // "waitfor 3 OK dimmed 0 2000" reads it from the sixth word.
            long long deadline = NowMs() + std::atoll(w[w.size() >= 6 ? 5 : 4].c_str());
            m.view->post([this, line, deadline] { poll(line, deadline); }, 0);
            return -1;
        }
        if (verb == "answer") {
            need(3);
            if (w[1] != "confirm" && w[1] != "file" && w[1] != "message")
                throw ScriptError{"unknown dialog kind " + w[1]};
            // Queued for a dialog still to come, which takes it through takeAnswer.
            answers_[w[1]].push_back(w[2]);
            return 0;
        }
        if (verb == "snap") {
            need(3);
            int panel = 0;  // 0: the whole screen
            // The word "screen" keeps panel at 0, which the view takes as the whole primary
            // screen.
            if (w[1] != "screen") {
                std::lock_guard lock(m.mutex);
                panel = ResolvePanel(m, w[1]);
            }
            if (!m.view->snapshot(panel, w[2])) throw ScriptError{"cannot write " + w[2]};
            return 0;
        }
        if (verb == "print") {
            need(3);
            std::vector<std::string> out;
            {
                std::lock_guard lock(m.mutex);
                int panel = ResolvePanel(m, w[1]);
                Panel* p = m.panel(panel);
                // The left side of each printed line, "PANEL CTRL", echoing the words as the
                // script wrote them.
                std::string head = w[1] + " ";
                if (w[2] == "title") {
                    out.push_back(w[1] + " title = " + p->title);
                } else if (w[2] == "menu") {
                    need(5);
                    // The items come from the menu bar of rootOf(panel); when several items match,
                    // the last one found is printed.
                    MenuBar* mb = m.menuBar(m.panel(m.rootOf(panel))->menuBar);
                    const MenuItem* found = nullptr;
                    if (mb)
                        for (auto& menu : mb->menus)
                            for (auto& it : menu.items)
                                if (!it.separator && (IsInt(w[3]) ? it.id == std::atoi(w[3].c_str())
                                                                  : it.constName == w[3]))
                                    found = &it;
                    if (!found) throw ScriptError{"no menu item " + w[3]};
                    std::string v;
                    if (w[4] == "checked")
                        v = found->checked ? "1" : "0";
                    else if (w[4] == "dimmed")
                        v = found->dimmed ? "1" : "0";
                    else if (w[4] == "label")
                        v = found->name;
                    else
                        throw ScriptError{"unknown menu attribute " + w[4]};
                    out.push_back(w[1] + " menu " + w[3] + " " + w[4] + " = " + v);
                } else if (w[2] == "screen" && w.size() == 3) {
                    out.push_back(w[1] + " screen = " + m.view->screenPlace(panel, 0));
                } else if (w.size() == 4 && w[3] == "screen") {
                    Control& c = ResolveControl(m, panel, w[2]);
                    out.push_back(head + w[2] + " screen = " + m.view->screenPlace(panel, c.id));
                } else if (w[2] == "visible" && w.size() == 3) {
                    out.push_back(w[1] + " visible = " + std::string(p->displayed ? "1" : "0"));
                } else {
                    Control& c = ResolveControl(m, panel, w[2]);
                    head += w[2];
                    // Rows and columns count from 1; typed is a bare Control carrying just the
                    // column's type, so FormatValue prints the cell as that column's type.
                    if (w.size() >= 4 && w[3] == "cell") {
                        need(6);
                        int row = std::atoi(w[4].c_str()), col = std::atoi(w[5].c_str());
                        if (c.kind != Kind::Table || row < 1 || row > c.rows || col < 1 ||
                            col > static_cast<int>(c.columns.size()))
                            throw ScriptError{"no cell " + w[4] + " " + w[5]};
                        Control typed;
                        typed.type = c.columns[static_cast<size_t>(col - 1)].type;
                        // "shown" reads what the widget displays rather than the model's value.
                        if (w.size() == 7 && w[6] == "shown")
                            out.push_back(head + " cell " + w[4] + " " + w[5] +
                                          " shown = " + m.view->shownText(panel, c.id, row, col));
                        else
                            out.push_back(
                                head + " cell " + w[4] + " " + w[5] + " = " +
                                FormatValue(typed, c.cells[static_cast<size_t>(row - 1)]
                                                          [static_cast<size_t>(col - 1)]));
                    } else if (w.size() == 4 && w[3] == "shown") {
                        out.push_back(head + " shown = " + m.view->shownText(panel, c.id, 0, 0));
                    } else if (w.size() >= 4) {
                        out.push_back(head + " " + w[3] + " = " + Attribute(c, w[3]));
                    } else if (c.kind == Kind::TextBox) {
                        for (size_t i = 0; i < c.lines.size(); ++i)
                            out.push_back(head + " [" + std::to_string(i) + "] = " + c.lines[i]);
                    } else {
                        // Only a text box can give more or fewer than one entry, and it took the
                        // branch above.
                        out.push_back(head + " = " + Shown(c).front());
                    }
                }
            }
            for (auto& o : out) Emit(o);
            return 0;
        }

        // The rest are a user's actions; a modal pop-up refuses those aimed elsewhere.
        int panel;
        {
            // Every user action must name a panel that no modal pop-up blocks.
            std::lock_guard lock(m.mutex);
            need(2);
            panel = ResolvePanel(m, w[1]);
            if (m.blocked(panel)) throw Blocked{};
        }
        if (verb == "close") {
            // Closing goes straight to the model's event, with no widget involved.
            DispatchPanelEvent(panel, EVENT_CLOSE, 0, 0);
            return 0;
        }
        if (verb == "menu") {
            need(3);
            int bar = 0, item = 0;
            {
                std::lock_guard lock(m.mutex);
                // Any item that matches and is dimmed refuses the whole line; item stays 0 when
                // nothing matches, which is taken as not found.
                MenuBar* mb = m.menuBar(m.panel(panel)->menuBar);
                if (!mb) throw ScriptError{"the panel has no menu bar"};
                for (auto& menu : mb->menus)
                    for (auto& it : menu.items)
                        if (!it.separator && (IsInt(w[2]) ? it.id == std::atoi(w[2].c_str())
                                                          : it.constName == w[2])) {
                            if (it.dimmed) throw Blocked{};
                            item = it.id;
                        }
                if (!item) throw ScriptError{"no menu item " + w[2]};
                bar = mb->handle;
            }
            ViewInput in;
            in.verb = ViewInput::Verb::Menu;
            in.item = item;
            InputResult r = m.view->userInput(panel, bar, in);
            if (r == InputResult::Refused) throw Blocked{};
            // Without a widget, the item is dispatched as a click on it would be.
            if (r == InputResult::NoWidget) DispatchMenu(bar, item);
            return 0;
        }
        need(3);
        int ctrl;
        Kind kind;
        {
            std::lock_guard lock(m.mutex);
            Control& c = ResolveControl(m, panel, w[2]);
            // A dimmed or hidden control refuses every verb below, raw events included.
            if (c.dimmed || !c.visible) throw Blocked{};
            ctrl = c.id;
            kind = c.kind;
        }
        if (verb == "event") {
            need(4);
            // Raw events skip the widgets; the two data words default to 0.
            int ev = EventByName(w[3]);
            int d1 = w.size() > 4 ? std::atoi(w[4].c_str()) : 0;
            int d2 = w.size() > 5 ? std::atoi(w[5].c_str()) : 0;
            DispatchCtrlEvent(panel, ctrl, ev, d1, d2);
            return 0;
        }
        // The rest go through the widgets when there are any; what the widgets made of the
        // input is compared with what the line asked for.
        ViewInput in;
        std::string asked;  // the value asked for, in the printed form; empty: nothing to compare
        if (verb == "press" || verb == "pressout") {
            // press takes only the optional word "down", pressout no word at all.
            in.verb = verb == "press" ? ViewInput::Verb::Press : ViewInput::Verb::PressOut;
            if (w.size() >= 4) {
                if (verb != "press" || w[3] != "down") throw ScriptError{"unknown press " + w[3]};
                in.text = w[3];
            }
        } else if (verb == "key") {
            need(4);
            in.verb = ViewInput::Verb::Key;
            // The remaining words are joined with one blank: "key 3 NAME Ctrl+A Delete" sends
            // "Ctrl+A Delete".
            for (size_t i = 3; i < w.size(); ++i) in.text += (i > 3 ? " " : "") + w[i];
        } else if (verb == "commit") {
            in.verb = ViewInput::Verb::Commit;
            if (w.size() >= 4) {
                std::lock_guard lock(m.mutex);
                Control& c = *m.panel(panel)->find(ctrl);
                // A tab control's value is a page number; asked stays empty, so nothing is
                // compared afterwards.
                if (c.kind == Kind::Tab) {
                    if (!IsInt(w[3])) throw ScriptError{"a tab control takes a page number"};
                    in.value.i = std::atoi(w[3].c_str());
                } else {
                    if (c.kind == Kind::Table || c.kind == Kind::Command || c.kind == Kind::Led ||
                        c.kind == Kind::Meter || c.kind == Kind::Label || c.kind == Kind::TextBox ||
                        c.kind == Kind::Picture || c.kind == Kind::Timer)
                        throw ScriptError{std::string("a ") + KindName(c.kind) + " takes no value"};
                    // A graph's value is read as a Double whatever its type, as Shown gives its
                    // cursor X.
                    DataType t = c.kind == Kind::Graph ? DataType::Double : c.type;
                    in.value = ParseFor(c, t, w[3]);
                    // A copy with the parsed type formats the asked value the way now() will
                    // format the result, so the two strings can be compared.
                    Control typed = c;
                    typed.type = t;
                    asked = FormatValue(typed, in.value);
                }
                in.hasValue = true;
                in.text = w[3];
            }
        } else if (verb == "cell") {
            need(6);
            in.verb = ViewInput::Verb::Cell;
            in.row = std::atoi(w[3].c_str());
            in.column = std::atoi(w[4].c_str());
            std::lock_guard lock(m.mutex);
            Control& c = *m.panel(panel)->find(ctrl);
            if (c.kind != Kind::Table || in.row < 1 || in.row > c.rows || in.column < 1 ||
                in.column > static_cast<int>(c.columns.size()))
                throw ScriptError{"no cell " + w[3] + " " + w[4]};
            const TableColumn& tc = c.columns[static_cast<size_t>(in.column - 1)];
            // A read-only column refuses the edit as it would a user's.
            if (!tc.editable) throw Blocked{};
            in.value = ParseFor(c, tc.type, w[5]);
            in.hasValue = true;
            in.text = w[5];
            Control typed;
            typed.type = tc.type;
            asked = FormatValue(typed, in.value);
        } else {
            throw ScriptError{"unknown command " + verb};
        }
        // The model's value after the input, in the same printed form as asked; empty when the
        // control has gone.
        auto now = [&]() -> std::string {
            std::lock_guard lock(m.mutex);
            Panel* p = m.panel(panel);
            Control* c = p ? p->find(ctrl) : nullptr;
            if (!c) return {};
            if (in.verb == ViewInput::Verb::Cell) {
                Control typed;
                typed.type = c->columns[static_cast<size_t>(in.column - 1)].type;
                return FormatValue(
                    typed,
                    c->cells[static_cast<size_t>(in.row - 1)][static_cast<size_t>(in.column - 1)]);
            }
            return Shown(*c).front();
        };
        InputResult r = m.view->userInput(panel, ctrl, in);
        if (r == InputResult::Refused) throw Blocked{};
        if (r == InputResult::Done) {
            if (!asked.empty()) {
                std::string after = now();
                // A different result is reported but not treated as an error; the script goes on.
                if (after != asked) {
                    std::fprintf(stderr, "script changed: %s -> %s\n", line.c_str(), after.c_str());
                    std::fflush(stderr);
                }
            }
            return 0;
        }
        // no widget: the input goes to the model as the widget would give it
        if (in.verb == ViewInput::Verb::Key || in.verb == ViewInput::Verb::PressOut ||
            (in.verb == ViewInput::Verb::Press && !in.text.empty()))
            throw ScriptError{"no widget takes " + verb};
        // A plain press is replayed as a click's events: LEFT_CLICK; for a toggle or check box,
        // the value flipped and VAL_CHANGED when UserSetValue reports a change; then COMMIT.
        if (in.verb == ViewInput::Verb::Press) {
            DispatchCtrlEvent(panel, ctrl, EVENT_LEFT_CLICK, 0, 0);
            if (kind == Kind::Toggle || kind == Kind::CheckBox) {
                Value v;
                {
                    std::lock_guard lock(m.mutex);
                    v = m.panel(panel)->find(ctrl)->value;
                }
                // A nonzero value becomes 0, and 0 becomes 1.
                v.i = v.i ? 0 : 1;
                if (UserSetValue(panel, ctrl, v))
                    DispatchCtrlEvent(panel, ctrl, EVENT_VAL_CHANGED, 0, 0);
            }
            DispatchCtrlEvent(panel, ctrl, EVENT_COMMIT, 0, 0);
            return 0;
        }
        if (in.verb == ViewInput::Verb::Commit) {
            if (kind == Kind::Tab) throw ScriptError{"no widget takes " + verb};
            // A graph gets no VAL_CHANGED; COMMIT goes out even when no value was given.
            if (in.hasValue && UserSetValue(panel, ctrl, in.value) && kind != Kind::Graph)
                DispatchCtrlEvent(panel, ctrl, EVENT_VAL_CHANGED, 0, 0);
            DispatchCtrlEvent(panel, ctrl, EVENT_COMMIT, 0, 0);
            return 0;
        }
        // Only Cell is left here; its events carry the row and column as their data.
        if (UserSetCell(panel, ctrl, in.row, in.column, in.value))
            DispatchCtrlEvent(panel, ctrl, EVENT_VAL_CHANGED, in.row, in.column);
        DispatchCtrlEvent(panel, ctrl, EVENT_COMMIT, in.row, in.column);
        return 0;

    } catch (const Blocked&) {
        std::fprintf(stderr, "script blocked: %s\n", line.c_str());
        std::fflush(stderr);
        // A refused action costs no delay: the next line follows at once.
        return 0;
    } catch (const ScriptError& e) {
        // stdout is flushed first so earlier printed lines come before the error; _exit then ends
        // at once with status 3, running no exit handlers or destructors.
        std::fflush(stdout);
        std::fprintf(stderr, "script error: %s: %s\n", line.c_str(), e.reason.c_str());
        std::fflush(stderr);
        ::_exit(3);
    }
}

}  // namespace qd57::ui
