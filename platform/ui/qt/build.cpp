// Building a panel's window: its menu bar, the rows of groups its layout names, and a control
// view per control, each made by its kind's adapter.
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include "qt_view.h"

namespace qd57::ui::qtview {
namespace {

class PanelWindow : public QWidget {
  public:
    PanelWindow(int handle, QWidget* parent) : QWidget(parent), handle_(handle) {}

  protected:
    void closeEvent(QCloseEvent* e) override {
        // The program decides what closing means: the panel stays until a callback acts.
        e->ignore();
        if (!M().blocked(handle_)) DispatchPanelEvent(handle_, EVENT_CLOSE, 0, 0);
    }

  private:
    int handle_;
};

// A child panel is a dialog of its parent's window: it stays in front of it. A panel whose close
// can do nothing (the file gives it no close box, or it has no panel callback) shows none.
Qt::WindowFlags WindowFlagsFor(const Panel& p, bool child) {
    Qt::WindowFlags f = child ? Qt::Dialog : Qt::Window;
    if (p.closeBox && !p.callbackName.empty()) return f;
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (!child) f |= Qt::WindowMinMaxButtonsHint;
    return f;
}

// A panel's body in a scroll area that asks for the whole of its contents (a plain scroll area
// asks for a fixed share of the screen) and lets the window be made smaller than them.
class BodyScroll : public QScrollArea {
  public:
    explicit BodyScroll(QWidget* parent) : QScrollArea(parent) {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
    }
    QSize sizeHint() const override {
        if (!widget()) return QScrollArea::sizeHint();
        int f = 2 * frameWidth();
        // labels widen their minimum to their texts after the first layout: never hint less
        return widget()->sizeHint().expandedTo(widget()->minimumSizeHint()) + QSize(f, f);
    }
    QSize minimumSizeHint() const override { return {120, 80}; }
};

// Each control kind's adapter.
struct KindBuilder {
    Kind kind;
    void (*build)(const CtrlBuild&);
};
// clang-format off
constexpr KindBuilder kBuilders[] = {
    {Kind::Numeric,  BuildNumeric},
    {Kind::String,   BuildString},
    {Kind::Label,    BuildLabel},
    {Kind::TextBox,  BuildTextBox},
    {Kind::Command,  BuildCommand},
    {Kind::Toggle,   BuildToggle},
    {Kind::CheckBox, BuildToggle},
    {Kind::Ring,     BuildRing},
    {Kind::Led,      BuildLed},
    {Kind::Meter,    BuildMeter},
    {Kind::Table,    BuildTable},
    {Kind::Graph,    BuildGraph},
    {Kind::Picture,  BuildPicture},
    {Kind::Tab,      BuildTab},
    {Kind::Timer,    BuildTimer},
};
// clang-format on

}  // namespace

void CtrlBuild::labelled(QWidget* input, bool above) const {
    auto* l = above ? static_cast<QBoxLayout*>(new QVBoxLayout(cell)) : new QHBoxLayout(cell);
    l->setContentsMargins(2, 2, 2, 2);
    raw->label = new QLabel(Q(c.label), cell);
    l->addWidget(raw->label, above ? 0 : 1);
    l->addWidget(input, above ? 1 : 0);
    raw->input = input;
    PaintsAllOfItself(input);
    PaintsAllOfItself(raw->label);
}

// Texts may have grown since the window was built (localisation): let the pending layout
// requests run, then make the window as large as its contents want, but no larger than
// its screen: beyond that its body scrolls.
void QtView::FitToContents(QWidget* w, bool wholeContents) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QSize want = w->size().expandedTo(w->sizeHint());
    if (!wholeContents && w->screen()) {
        QSize frame = w->frameGeometry().size() - w->geometry().size();
        want = want.boundedTo(w->screen()->availableGeometry().size() - frame);
    }
    w->resize(want);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void QtView::build(int handle) {
    Panel snapshot;
    std::vector<int> pageHandles;
    {
        std::lock_guard lock(M().mutex);
        Panel* p = M().panel(handle);
        if (!p) return;
        snapshot = *p;
        for (auto& c : p->controls) c.lineInserts.clear(), c.linesRedraw = false;
    }
    QWidget* parentWin = snapshot.parent ? builtWindowOf(snapshot.parent) : nullptr;
    auto* win = new PanelWindow(handle, parentWin);
    win->setWindowFlags(WindowFlagsFor(snapshot, parentWin != nullptr));
    win->setWindowTitle(Q(snapshot.title));
    auto* outer = new QVBoxLayout(win);
    outer->setContentsMargins(8, 8, 8, 8);
    if (snapshot.menuBar) outer->setMenuBar(buildMenuBar(snapshot.menuBar, win));
    // the body scrolls where the window is smaller than it: every control stays reachable
    auto* scroll = new BodyScroll(win);
    QWidget* body = new QWidget(scroll);
    buildBody(snapshot, body);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    win->resize(snapshot.width, snapshot.height);
    windows_[handle] = win;
    syncPanel(handle);
}

QMenuBar* QtView::buildMenuBar(int handle, QWidget* win) {
    auto* bar = new QMenuBar(win);
    MenuBar snapshot;
    {
        std::lock_guard lock(M().mutex);
        MenuBar* mb = M().menuBar(handle);
        if (!mb) return bar;
        snapshot = *mb;
    }
    auto& menuViews = menus_[handle];
    for (const auto& menu : snapshot.menus) {
        QMenu* qm = bar->addMenu(Q(menu.name));
        menuViews.menus.push_back(qm);
        for (const auto& it : menu.items) {
            if (it.separator) {
                qm->addSeparator();
                continue;
            }
            QAction* a = qm->addAction(Q(it.name));
            int id = it.id;
            QObject::connect(a, &QAction::triggered, [handle, id, a] {
                a->setChecked(a->property("modelChecked").toBool());  // the program sets marks
                int panel = 0;
                {
                    std::lock_guard lock(M().mutex);
                    if (MenuBar* mb = M().menuBar(handle)) panel = mb->panel;
                }
                if (!M().blocked(panel)) DispatchMenu(handle, id);
            });
            menuViews.items[id] = a;
        }
    }
    syncMenu(handle);
    return bar;
}

void QtView::buildBody(const Panel& p, QWidget* body) {
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 0, 0, 0);
    std::vector<std::vector<std::string>> layout = p.layout;
    std::set<std::string> placed;
    for (auto& row : layout)
        for (auto& g : row) placed.insert(g);
    // groups not named in the layout, and controls without a group, come last
    std::vector<std::string> rest;
    for (const auto& g : p.groups)
        if (!placed.count(g.name)) rest.push_back(g.name);
    bool ungrouped = false;
    for (const auto& c : p.controls)
        if (c.group.empty() && c.kind != Kind::Timer) ungrouped = true;
    if (ungrouped) rest.push_back("");
    for (auto& g : rest) layout.push_back({g});

    for (const auto& row : layout) {
        auto* h = new QHBoxLayout;
        bool big = false;
        for (const auto& gname : row) {
            const Group* g = nullptr;
            for (const auto& gg : p.groups)
                if (gg.name == gname) g = &gg;
            QGroupBox* box = new QGroupBox(g ? Q(g->title) : QString(), body);
            if (!g || g->title.empty()) box->setFlat(true);
            if (g) groupBoxes_[p.handle][g->name] = box;
            auto* grid = new QGridLayout(box);
            int columns = g ? g->columns : 2;
            int r = 0, col = 0;
            bool bigRow = false;
            for (const auto& c : p.controls) {
                if (c.group != gname || c.kind == Kind::Timer) continue;
                CtrlView* v = buildControl(p, c, box);
                if (!v) continue;
                int span = std::min(c.span, columns);
                if (col + span > columns) ++r, col = 0;
                grid->addWidget(v->cell, r, col, 1, span);
                col += span;
                if (c.kind == Kind::Tab || c.kind == Kind::TextBox || c.kind == Kind::Table ||
                    c.kind == Kind::Graph) {
                    big = bigRow = true;
                    grid->setRowStretch(r, 1);  // large controls take the room there is
                }
            }
            if (!bigRow) grid->setRowStretch(r + 1, 1);
            h->addWidget(box, 1);
        }
        rows->addLayout(h, big ? 1 : 0);
    }
    // timers have no widget
    for (const auto& c : p.controls)
        if (c.kind == Kind::Timer) buildControl(p, c, body);
}

CtrlView* QtView::buildControl(const Panel& p, const Control& c, QWidget* parent) {
    auto v = std::make_unique<CtrlView>();
    v->panel = p.handle;
    v->id = c.id;
    v->kind = c.kind;
    int ph = p.handle, id = c.id;
    auto cell = new QWidget(parent);
    // shown or hidden while it is empty: the same call once the cell is filled lays it out
    // (a pass per control), and the sync below then finds nothing to do
    cell->setVisible(c.visible);
    v->cell = cell;
    for (const KindBuilder& k : kBuilders)
        if (k.kind == c.kind) {
            k.build(CtrlBuild{c, v.get(), cell, ph, id});
            break;
        }
    CtrlView* out = v.get();
    ctrls_[{ph, id}] = std::move(v);
    syncControl(ph, id);
    return out->cell ? out : nullptr;
}

// The page panel `page` as the next tab of `tabs`.
void QtView::addTabPage(int pageHandle, QTabWidget* tabs) {
    Panel page;
    {
        std::lock_guard lock(M().mutex);
        Panel* pp = M().panel(pageHandle);
        if (!pp) return;
        page = *pp;
    }
    auto* w = new QWidget(tabs);
    buildBody(page, w);
    tabs->addTab(w, Q(page.title));
    pageWidgets_[pageHandle] = {tabs, tabs->count() - 1};
}

void QtView::tabPageShown(QTabWidget* tabs, int index) {
    for (auto& [page, where] : pageWidgets_)
        if (where.first == tabs && where.second == index) syncStale(page);
}

void AddTabPage(int page, QTabWidget* tabs) { gView->addTabPage(page, tabs); }
void TabPageShown(QTabWidget* tabs, int index) { gView->tabPageShown(tabs, index); }

// A panel that is not displayed, and whose timers (on it or its pages) would have to tick
// meanwhile, has no window before it is needed.
bool QtView::canWait(int panel) {
    std::lock_guard lock(M().mutex);
    Panel* top = M().panel(panel);
    if (!top || top->displayed) return false;
    std::vector<int> todo{panel};
    while (!todo.empty()) {
        Panel* p = M().panel(todo.back());
        todo.pop_back();
        if (!p) continue;
        for (const auto& c : p->controls) {
            if (c.kind == Kind::Timer) return false;
            todo.insert(todo.end(), c.pages.begin(), c.pages.end());
        }
    }
    return true;
}

void QtView::destroy(int panel) {
    unbuilt_.erase(panel);
    // Hiding a window still sends its widgets focus events (a line edit then reports an
    // edit): the control views stay alive, quiet, until the window itself is gone.
    for (auto it = ctrls_.begin(); it != ctrls_.end();) {
        if (it->first.first != panel) {
            ++it;
            continue;
        }
        it->second->syncing = true;
        retired_.push_back(std::move(it->second));
        it = ctrls_.erase(it);
    }
    pageWidgets_.erase(panel);
    stale_.erase(panel);
    groupBoxes_.erase(panel);
    auto w = windows_.find(panel);
    if (w != windows_.end()) {
        QWidget* win = w->second;
        windows_.erase(w);
        win->hide();
        QObject::connect(win, &QObject::destroyed, [this] { retired_.clear(); });
        win->deleteLater();
    }
}

}  // namespace qd57::ui::qtview
