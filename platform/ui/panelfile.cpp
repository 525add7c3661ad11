// Reads panel files: JSON text describing panels, their controls, pages and menu bars
// (the format is described in docs/panel-files.md).
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "model.h"

namespace qd57::ui {

namespace {
using nlohmann::json;

struct LoadError : std::runtime_error {
    int code;
    LoadError(int c, const std::string& what) : std::runtime_error(what), code(c) {}
};

// Limits of what a panel file may ask for: beyond them a broken file would crash the reader or
// keep the program busy for hours instead of being refused.
constexpr int kMaxJsonDepth = 64;     // nested lists and objects
constexpr int kMaxPageDepth = 8;      // tab pages within tab pages
constexpr int kMaxTableRows = 10000;  // rows of one table
constexpr int kMaxTableColumns = 64;  // columns of one table
constexpr int kMaxSize = 100000;      // any size or position, in pixels

// Finds the folder of the running program through the Linux /proc/self/exe link; an empty string
// comes back when the link cannot be read.
std::string ExeDir() {
    char buf[4096];
    // readlink does not end the text with a zero byte, so one byte of the buffer is kept back for
    // the one written on the next line.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::filesystem::path(buf).parent_path().string();
}

// A bare panel-file name is looked for in the working directory, then beside the program.
std::string ResolvePanelFile(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // A name that exists as given, relative to the working directory or absolute, wins; only
    // relative names are then tried beside the program.
    if (fs::exists(name, ec)) return name;
    fs::path p(name);
    if (p.is_relative()) {
        fs::path beside = fs::path(ExeDir()) / p;
        if (fs::exists(beside, ec)) return beside.string();
    }
    // An empty path is what ReadPanelFile takes as "file not found".
    return {};
}

// Parsed files are kept: pop-ups are loaded for every use.
std::map<std::string, json>& FileCache() {
    // One cache for the whole process, keyed by the resolved path; the callers shown use it with
    // the model's mutex held.
    static std::map<std::string, json> cache;
    return cache;
}

// Reads a panel file's text without keeping anything, refusing lists and objects nested deeper
// than kMaxJsonDepth as soon as the reader gets there.
struct DepthCheck : nlohmann::json_sax<json> {
    int depth = 0;
    bool enter() {
        // Counts open lists and objects: 64 levels deep are accepted, and the first bracket at
        // level 65 stops the scan with UIE_BAD_FILE.
        if (++depth > kMaxJsonDepth)
            throw LoadError(UIE_BAD_FILE, "nested more than " + std::to_string(kMaxJsonDepth) +
                                              " lists or objects deep");
        return true;
    }
    bool leave() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    // Throws instead of returning false so that a syntax error reaches the caller as a LoadError
    // with the parser's message.
    bool parse_error(std::size_t, const std::string&,
                     const nlohmann::detail::exception& e) override {
        throw LoadError(UIE_BAD_FILE, std::string("malformed: ") + e.what());
    }
};

const json& ReadPanelFile(const std::string& name) {
    std::string path = ResolvePanelFile(name);
    if (path.empty()) throw LoadError(UIE_FILE_NOT_FOUND, "file not found");
    auto& cache = FileCache();
    auto it = cache.find(path);
    // A cached file is not read again, so edits on disk only show after ForgetPanelFiles.
    if (it != cache.end()) return it->second;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(UIE_FILE_NOT_FOUND, "cannot open the file");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Nesting is measured by a pass that builds nothing, before the tree is made: a deep tree
    // would be slow to build and to tear down. (The parser's own callback form would do, but it
    // scans a list for discarded entries after every object in it: quadratic in a long list.)
    DepthCheck depth;
    json j;
    try {
        // Any LoadError thrown by DepthCheck is not a json::parse_error, so it passes the catch
        // below unchanged; the tree is only built after the depth scan has passed.
        json::sax_parse(text, &depth);
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        throw LoadError(UIE_BAD_FILE, std::string("malformed: ") + e.what());
    }
    // The root must be an object holding a "panels" list; LoadPanelResource searches that list
    // without checking its type again.
    if (!j.is_object() || !j.contains("panels") || !j["panels"].is_array())
        throw LoadError(UIE_BAD_FILE, "malformed: no \"panels\" list");
    // The reference returned stays valid as long as the entry does: map nodes do not move, and the
    // entry goes only when ForgetPanelFiles clears the cache under the same mutex.
    return cache.emplace(path, std::move(j)).first->second;
}

// A missing key gives the default; a key that is present but not text, null included, fails the
// load.
std::string Str(const json& j, const char* key, const std::string& def = {}) {
    if (!j.contains(key)) return def;
    if (!j[key].is_string())
        throw LoadError(UIE_BAD_FILE, std::string("\"") + key + "\" must be a text");
    return j[key].get<std::string>();
}
// Integers and fractions both come back as a double; anything that is not a number fails the load.
double Num(const json& j, const char* key, double def) {
    if (!j.contains(key)) return def;
    if (!j[key].is_number())
        throw LoadError(UIE_BAD_FILE, std::string("\"") + key + "\" must be a number");
    return j[key].get<double>();
}
// A whole number within [lo, hi] (a number with a fraction is taken without it).
long long Whole(const json& v, const std::string& what, long long lo, long long hi) {
    if (!v.is_number()) throw LoadError(UIE_BAD_FILE, what + " must be a number");
    const double d = v.get<double>();
    // Written as a negation so that a NaN also fails the check, not only values outside [lo, hi].
    if (!(d >= static_cast<double>(lo) && d <= static_cast<double>(hi)))
        throw LoadError(UIE_BAD_FILE, what + " out of range (" + std::to_string(lo) + " to " +
                                          std::to_string(hi) + ")");
    // Integers are read exactly rather than through the double, which cannot hold every 64-bit
    // value; fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2.
    return v.is_number_integer() ? v.get<long long>() : static_cast<long long>(d);
}
// Only a value taken from the file is checked against [lo, hi]; the default is returned as it is.
int Int(const json& j, const char* key, int def, int lo = INT_MIN, int hi = INT_MAX) {
    if (!j.contains(key)) return def;
    return static_cast<int>(Whole(j[key], std::string("\"") + key + "\"", lo, hi));
}
// A list the file must give under `key`.
const json& List(const json& j, const char* key, const std::string& where) {
    // Also refuses a `j` that is not an object, so callers may hand it any element of the file.
    if (!j.is_object() || !j.contains(key) || !j[key].is_array())
        throw LoadError(UIE_BAD_FILE, where + ": needs a list \"" + key + "\"");
    return j[key];
}
bool Bool(const json& j, const char* key, bool def) {
    if (!j.contains(key)) return def;
    if (j[key].is_boolean()) return j[key].get<bool>();
    // Numbers stand for true or false too: 0 is false and any other number is true.
    if (j[key].is_number()) return j[key].get<double>() != 0;
    throw LoadError(UIE_BAD_FILE, std::string("\"") + key + "\" must be true or false");
}

class Binder {
  public:
    explicit Binder(Model& m) : m_(m) {}
    // Each of the three lookups picks its own member of CallbackEntry, so a name bound only as a
    // panel callback is refused where a control callback is wanted.
    CtrlCallbackPtr ctrl(const std::string& name, const std::string& where) {
        return find(name, where, &CallbackEntry::control, "control");
    }
    PanelCallbackPtr panel(const std::string& name, const std::string& where) {
        return find(name, where, &CallbackEntry::panel, "panel");
    }
    MenuCallbackPtr menu(const std::string& name, const std::string& where) {
        return find(name, where, &CallbackEntry::menu, "menu");
    }

  private:
    // A name the program does not define, or defines as another kind of function, fails the load.
    template <class Fn>
    Fn find(const std::string& name, const std::string& where, Fn CallbackEntry::*kind,
            const char* what) {
        // An empty name means the file binds no callback; no lookup is made.
        if (name.empty()) return nullptr;
        auto it = m_.callbacks.find(name);
        // The entry must exist and its member for this kind of function must be set.
        if (it == m_.callbacks.end() || !(it->second.*kind))
            throw LoadError(UIE_UNBOUND_CALLBACK,
                            where + ": no " + what + " function named \"" + name + "\"");
        return it->second.*kind;
    }

    Model& m_;
};

// Values of the wrong form are ignored: a text for a numeric type, or a number for String, leaves
// the Value at its defaults.
Value ValueFromJson(const json& v, DataType t) {
    Value out;
    if (t == DataType::String) {
        if (v.is_string()) out.s = v.get<std::string>();
    } else if (v.is_number()) {
        out.d = v.get<double>();
        // beyond the 64-bit range the conversion would be undefined: held to its ends
        constexpr double kEnd = 9.2e18;
        // ±9.2e18 lies just inside the long long range; a NaN becomes 0. For an I32 control, 3.7
        // gives i = 3.
        out.i = static_cast<long long>(std::isnan(out.d) ? 0 : std::clamp(out.d, -kEnd, kEnd));
        // Every type except Double keeps the whole number in both fields, so 3.7 ends as i = 3 and
        // d = 3.0.
        if (t != DataType::Double) out.d = static_cast<double>(out.i);
    }
    return out;
}

struct PendingPanel {
    std::unique_ptr<Panel> panel;
};

class Builder {
  public:
    Builder(Model& m, const std::string& file) : m_(m), bind_(m), file_(file) {}

    // Builds a panel (or page) and, recursively, its pages; returns them in creation order.
    void build(const json& pj, int parent, int resourceId, int tabControl, int pageIndex,
               std::vector<std::unique_ptr<Panel>>& out, int depth = 0) {
        if (!pj.is_object())
            throw LoadError(UIE_BAD_FILE, file_ + ": a panel or page must be an object");
        // Depth is 0 for the resource's own panel and grows by one for each level of tab pages, so
        // pages may nest up to eight levels below it.
        if (depth > kMaxPageDepth)
            throw LoadError(UIE_BAD_FILE, file_ + ": tab pages nested more than " +
                                              std::to_string(kMaxPageDepth) + " deep");
        auto p = std::make_unique<Panel>();
        // Handles are handed out ahead of time from nextPanel and the number of panels built so
        // far; the model's counter only moves once the whole load succeeds. With nextPanel 5, a
        // panel whose tab control has two pages gets 5, and the pages get 6 and 7.
        p->handle = m_.nextPanel + static_cast<int>(out.size());
        p->resourceId = resourceId;
        p->file = file_;
        p->parent = parent;
        p->tabControl = tabControl;
        p->pageIndex = pageIndex;
        p->constName = Str(pj, "name");
        // A tab page takes its title from "label" and falls back to "title"; a top-level panel
        // uses "title" only.
        p->title = Str(pj, tabControl ? "label" : "title", Str(pj, "title"));
        p->width = Int(pj, "width", 600, 0, kMaxSize);
        p->height = Int(pj, "height", 400, 0, kMaxSize);
        p->closeBox = Bool(pj, "closeBox", true);
        std::string where =
            file_ + ": panel " + (p->constName.empty() ? std::to_string(resourceId) : p->constName);
        p->callbackName = Str(pj, "callback");
        p->callback = bind_.panel(p->callbackName, where);
        if (pj.contains("groups")) {
            for (const auto& g : pj["groups"]) {
                Group grp;
                grp.name = Str(g, "name");
                grp.title = Str(g, "title");
                // Group columns must lie between 1 and 64.
                grp.columns = std::max(1, Int(g, "columns", 1, 1, kMaxTableColumns));
                p->groups.push_back(grp);
            }
        }
        if (pj.contains("layout")) {
            for (const auto& row : pj["layout"]) {
                std::vector<std::string> names;
                // A layout entry that is not text throws a library exception, which
                // LoadPanelResource reports as UIE_BAD_FILE.
                for (const auto& n : row) names.push_back(n.get<std::string>());
                p->layout.push_back(names);
            }
        }
        // The panel is owned by `out` before its controls are built, so pages built on the way get
        // later handles. The raw pointer stays valid even when `out` grows, because moving a
        // unique_ptr does not move the Panel.
        Panel* raw = p.get();
        out.push_back(std::move(p));
        if (pj.contains("controls")) {
            if (!pj["controls"].is_array())
                throw LoadError(UIE_BAD_FILE, where + ": \"controls\" must be a list");
            for (const auto& cj : pj["controls"]) buildControl(*raw, cj, where, out, depth);
        }
        if (pj.contains("arrays")) {
            for (const auto& a : pj["arrays"]) {
                // An array without "id" is filed under 0; a second array with the same id replaces
                // the first.
                int id = Int(a, "id", 0);
                std::vector<int> ids;
                for (const auto& c : List(a, "controls", where + " array " + std::to_string(id)))
                    ids.push_back(
                        static_cast<int>(Whole(c, where + ": an array's control", 1, INT_MAX)));
                raw->arrays[id] = ids;
            }
        }
        // The menu bar is built last, and its handle goes into the panel.
        if (pj.contains("menuBar")) buildMenuBar(*raw, pj["menuBar"], where);
    }

    // Menu bars built so far, in handle order; LoadPanelResource moves them into the model only
    // after the whole build succeeds.
    std::vector<std::unique_ptr<MenuBar>> menuBars;

  private:
    void buildControl(Panel& p, const json& cj, const std::string& where,
                      std::vector<std::unique_ptr<Panel>>& out, int depth) {
        if (!cj.is_object()) throw LoadError(UIE_BAD_FILE, where + ": a control must be an object");
        Control c;
        c.id = Int(cj, "id", 0);
        c.constName = Str(cj, "name");
        std::string here = where + " control " + std::to_string(c.id);
        // A missing "id" reads as 0, so every control must give one; ids must be unique within
        // their panel, not across the file.
        if (c.id <= 0) throw LoadError(UIE_BAD_FILE, here + ": a control needs a positive \"id\"");
        if (p.find(c.id)) throw LoadError(UIE_BAD_FILE, here + ": id used twice");
        auto kind = KindFromName(Str(cj, "kind"));
        if (!kind)
            throw LoadError(UIE_BAD_FILE, here + ": unknown kind \"" + Str(cj, "kind") + "\"");
        c.kind = *kind;
        // Default types by kind: text kinds are String, kinds without a value are None, graphs are
        // Double and the rest are I32; a "type" in the file overrides any of these.
        DataType def = DataType::I32;
        if (c.kind == Kind::String || c.kind == Kind::TextBox || c.kind == Kind::Label)
            def = DataType::String;
        if (c.kind == Kind::Command || c.kind == Kind::Tab || c.kind == Kind::Timer ||
            c.kind == Kind::Picture)
            def = DataType::None;
        if (c.kind == Kind::Graph) def = DataType::Double;
        std::string tname = Str(cj, "type");
        if (!tname.empty()) {
            auto t = DataTypeFromName(tname);
            if (!t) throw LoadError(UIE_BAD_FILE, here + ": unknown type \"" + tname + "\"");
            def = *t;
        }
        c.type = def;
        c.label = Str(cj, "label");
        c.callbackName = Str(cj, "callback");
        c.callback = bind_.ctrl(c.callbackName, here);
        double tmin, tmax;
        TypeRange(c.type, &tmin, &tmax);
        // without a range in the file a numeric value takes its type's whole range
        bool ranged = IsIntegerType(c.type) || c.type == DataType::Double;
        c.min = Num(cj, "min", ranged ? tmin : 0);
        c.max = Num(cj, "max", ranged ? tmax : 0);
        if (!std::isfinite(c.min) || !std::isfinite(c.max))
            throw LoadError(UIE_BAD_FILE, here + ": \"min\" and \"max\" must be finite");
        c.precision = Int(cj, "precision", 3, 0, 15);
        c.hex = Bool(cj, "hex", false);
        c.maxLength = Int(cj, "maxLength", 0, 0, 1 << 20);
        c.unit = Str(cj, "unit");
        c.comPort = Bool(cj, "comPort", false);
        c.dimmed = Bool(cj, "dimmed", false);
        c.visible = Bool(cj, "visible", true);
        c.indicator = Bool(cj, "indicator", false);
        c.hold = Bool(cj, "hold", false);
        c.tooltip = Str(cj, "tooltip");
        c.onText = Str(cj, "onText");
        c.offText = Str(cj, "offText");
        c.group = Str(cj, "group");
        // A span lies between 1 and 64.
        c.span = std::max(1, Int(cj, "span", 1, 1, kMaxTableColumns));
        c.x = Int(cj, "x", -1, -1, kMaxSize);
        c.y = Int(cj, "y", -1, -1, kMaxSize);
        c.w = Int(cj, "w", 0, 0, kMaxSize);
        c.h = Int(cj, "h", 0, 0, kMaxSize);
        // The value is read before the items so that a ring with its own "value" keeps it.
        if (cj.contains("value")) c.value = ValueFromJson(cj["value"], c.type);
        if (cj.contains("items")) {
            for (const auto& it : cj["items"]) {
                if (!it.is_array() || it.size() != 2 || !it[0].is_string() || !it[1].is_number())
                    throw LoadError(UIE_BAD_FILE, here + ": ring items are [label, value] pairs");
                // A ring item's value must be a whole number within half the long long range
                // either way.
                c.items.push_back(
                    {it[0].get<std::string>(),
                     Whole(it[1], here + ": a ring item's value", LLONG_MIN / 2, LLONG_MAX / 2)});
            }
            // With items [["Off", 0], ["On", 1]] and no "value", the control starts at 0.
            if (!cj.contains("value") && !c.items.empty()) c.value.i = c.items.front().value;
        }
        // Only rings must have items; other kinds may leave them out.
        if (c.kind == Kind::Ring && c.items.empty())
            throw LoadError(UIE_BAD_FILE, here + ": a ring needs items");
        if (cj.contains("lines"))
            for (const auto& l : cj["lines"]) c.lines.push_back(l.get<std::string>());
        if (c.kind == Kind::Table) {
            if (!cj.contains("rows") || !cj.contains("columns"))
                throw LoadError(UIE_BAD_FILE, here + ": a table needs \"rows\" and \"columns\"");
            // Presence is checked above, so the default of 0 is never used, and a table holds
            // between 1 and 10000 rows.
            c.rows = Int(cj, "rows", 0, 1, kMaxTableRows);
            const json& columns = List(cj, "columns", here);
            if (columns.size() > static_cast<size_t>(kMaxTableColumns))
                throw LoadError(UIE_BAD_FILE, here + ": more than " +
                                                  std::to_string(kMaxTableColumns) + " columns");
            for (const auto& colj : columns) {
                TableColumn col;
                col.label = Str(colj, "label");
                auto t = DataTypeFromName(Str(colj, "type", "i32"));
                if (!t) throw LoadError(UIE_BAD_FILE, here + ": unknown column type");
                col.type = *t;
                col.editable = Bool(colj, "editable", false);
                double lo, hi;
                TypeRange(col.type, &lo, &hi);
                col.min = Num(colj, "min", lo);
                col.max = Num(colj, "max", hi);
                if (!std::isfinite(col.min) || !std::isfinite(col.max))
                    throw LoadError(UIE_BAD_FILE,
                                    here + ": a column's \"min\" and \"max\" must be finite");
                c.columns.push_back(col);
            }
            // The cell grid is fixed at rows × columns here; rows and values in "cells" beyond it
            // are dropped, and missing ones keep default Values.
            c.cells.assign(static_cast<size_t>(c.rows), std::vector<Value>(c.columns.size()));
            if (cj.contains("cells")) {  // initial texts, row by row
                size_t r = 0;
                for (const auto& rowj : cj["cells"]) {
                    // Extra rows in "cells" are skipped.
                    if (r >= c.cells.size()) break;
                    size_t k = 0;
                    for (const auto& v : rowj) {
                        // Extra values in a row are skipped.
                        if (k >= c.columns.size()) break;
                        c.cells[r][k] = ValueFromJson(v, c.columns[k].type);
                        ++k;
                    }
                    ++r;
                }
            }
        }
        if (c.kind == Kind::Timer) {
            c.interval = Num(cj, "interval", 1.0);
            // Timers start enabled unless the file says otherwise, although Control's own default
            // is false.
            c.enabled = Bool(cj, "enabled", true);
            // The negated form also refuses values that fail both tests; the accepted range is (0,
            // 1e6].
            if (!(c.interval > 0 && c.interval <= 1e6))
                throw LoadError(UIE_BAD_FILE, here + ": a timer needs a positive interval");
        }
        if (c.kind == Kind::Graph) {
            c.xAxis.label = Str(cj, "xLabel");
            c.yAxis.label = Str(cj, "yLabel");
            // Axes autoscale unless the file sets xAuto or yAuto to false; the manual limits are
            // read either way.
            c.xAxis.mode = Bool(cj, "xAuto", true) ? VAL_AUTOSCALE : VAL_MANUAL;
            c.yAxis.mode = Bool(cj, "yAuto", true) ? VAL_AUTOSCALE : VAL_MANUAL;
            c.xAxis.min = Num(cj, "xMin", 0);
            c.xAxis.max = Num(cj, "xMax", 10);
            c.yAxis.min = Num(cj, "yMin", 0);
            c.yAxis.max = Num(cj, "yMax", 10);
        }
        if (c.kind == Kind::Picture) c.picture = Str(cj, "picture");
        if (c.kind == Kind::Tab) {
            if (!cj.contains("pages") || !cj["pages"].is_array() || cj["pages"].empty())
                throw LoadError(UIE_BAD_FILE, here + ": a tab control needs pages");
            int index = 0;
            // The tab control is stored before its pages are built so that each page handle goes
            // on the stored copy. It is looked up again on every pass, and the early return keeps
            // it from being added twice.
            p.controls.push_back(c);
            for (const auto& pg : cj["pages"]) {
                // The handle equals the one `build` is about to give the page, since `build`
                // pushes its own panel first; nested pages then take the handles after it.
                int handle = m_.nextPanel + static_cast<int>(out.size());
                p.find(c.id)->pages.push_back(handle);
                build(pg, p.handle, 0, c.id, index++, out, depth + 1);
            }
            return;
        }
        p.controls.push_back(std::move(c));
    }

    void buildMenuBar(Panel& p, const json& mj, const std::string& where) {
        auto mb = std::make_unique<MenuBar>();
        // Menu bar handles follow the same scheme as panel handles: nextMenuBar plus the number
        // built in this load.
        mb->handle = m_.nextMenuBar + static_cast<int>(menuBars.size());
        mb->panel = p.handle;
        mb->constName = Str(mj, "name");
        for (const auto& menuj : List(mj, "menus", where + ": menu bar")) {
            Menu menu;
            menu.constName = Str(menuj, "name");
            menu.name = Str(menuj, "label");
            for (const auto& ij : List(menuj, "items", where + ": menu " + menu.name)) {
                if (!ij.is_object())
                    throw LoadError(UIE_BAD_FILE, where + ": a menu item must be an object");
                MenuItem it;
                it.separator = Bool(ij, "separator", false);
                it.id = Int(ij, "id", 0);
                it.constName = Str(ij, "name");
                it.name = Str(ij, "label");
                it.checked = Bool(ij, "checked", false);
                // An item marked checked in the file is drawn with a check box unless "checkable"
                // is set to false.
                it.checkable = Bool(ij, "checkable", it.checked);
                it.dimmed = Bool(ij, "dimmed", false);
                it.callbackName = Str(ij, "callback");
                // A separator is still read like any other item, so its callback name, if given,
                // must be bound.
                it.callback =
                    bind_.menu(it.callbackName, where + " menu item " + std::to_string(it.id));
                menu.items.push_back(it);
            }
            mb->menus.push_back(menu);
        }
        p.menuBar = mb->handle;
        menuBars.push_back(std::move(mb));
    }

    Model& m_;
    Binder bind_;
    std::string file_;
};
}  // namespace

void ForgetPanelFiles() {
    // The model's mutex keeps the cache from being cleared while a load holds a reference into it.
    std::lock_guard lock(Model::instance().mutex);
    FileCache().clear();
}

int LoadPanelResource(int parent, const std::string& file, int resourceId) {
    Model& m = Model::instance();
    std::vector<std::unique_ptr<Panel>> created;
    int handle = 0;
    {
        std::lock_guard lock(m.mutex);
        try {
            // A parent of 0 loads a top-level panel; any other value must name a loaded panel.
            if (parent != 0 && !m.panel(parent))
                throw LoadError(UIE_BAD_PANEL, "no parent panel " + std::to_string(parent));
            const json& j = ReadPanelFile(file);
            const json* found = nullptr;
            // The search does not stop at the first match: when several panels share a resource
            // id, the last one in the list is loaded.
            for (const auto& pj : j["panels"])
                if (pj.is_object() && pj.contains("resource") &&
                    pj["resource"].is_number_integer() && pj["resource"].get<int>() == resourceId)
                    found = &pj;
            if (!found)
                throw LoadError(UIE_NO_RESOURCE,
                                "no panel with resource id " + std::to_string(resourceId));
            Builder b(m, file);
            b.build(*found, parent, resourceId, 0, -1, created);
            // The first panel created is the resource's own panel; the tab pages follow it.
            handle = created.front()->handle;
            // Counters and maps change only here, after the build succeeded. On any failure the
            // partly built panels and menu bars are dropped, so no handle is used up.
            m.nextPanel += static_cast<int>(created.size());
            m.nextMenuBar += static_cast<int>(b.menuBars.size());
            for (auto& mb : b.menuBars) m.menuBars[mb->handle] = std::move(mb);
            for (auto& p : created) m.panels[p->handle] = std::move(p);
        } catch (const LoadError& e) {
            std::fprintf(stderr, "%s: cannot load panel %d: %s\n", file.c_str(), resourceId,
                         e.what());
            return e.code;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot load panel %d: malformed: %s\n", file.c_str(),
                         resourceId, e.what());
            return UIE_BAD_FILE;
        }
    }
    // The view is told after the lock is released, as View requires, and only the handle of the
    // resource's own panel is announced.
    if (m.view) m.view->panelCreated(handle);
    return handle;
}

}  // namespace qd57::ui
