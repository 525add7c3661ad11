#include "line_box.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace qd57::ui::qtview {

namespace {

constexpr int kMargin = 4;  // around the text, as a text document keeps

// What a scroll bar shows: its handle, where it stands, whether it is there at all. Its range
// changes with every line, twice for a line on a full console (one in, the oldest out), and
// each change would draw it again though it mostly looks as it did.
struct BarLook {
    QRect handle;
    bool atStart, atEnd, visible, enabled;
    bool operator==(const BarLook&) const = default;
};

BarLook LookOf(const QScrollBar* bar) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    if (opt.orientation == Qt::Horizontal) opt.state |= QStyle::State_Horizontal;
    const QRect handle =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
    return {handle, bar->value() == bar->minimum(), bar->value() == bar->maximum(),
            bar->isVisible(), bar->isEnabled()};
}

}  // namespace

LineBox::LineBox(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);  // long lines wrap
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    pitch_ = std::max(1, fontMetrics().lineSpacing());
    width_ = std::max(1, viewport()->width() - 2 * kMargin);
    updateBar();
}

LineBox::~LineBox() = default;

QTextLayout& LineBox::layoutOf(Line& l) {
    if (l.layout) return *l.layout;
    QString shown = l.text;
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);  // a line of several parts
    l.layout = std::make_unique<QTextLayout>(shown, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    l.layout->setTextOption(option);
    // the glyphs stay with the layout: a line is shaped once however often it is drawn
    l.layout->setCacheEnabled(true);
    l.layout->beginLayout();
    int rows = 0;
    qreal extent = 0;
    for (QTextLine row = l.layout->createLine(); row.isValid(); row = l.layout->createLine()) {
        row.setLineWidth(width_);
        row.setPosition(QPointF(0, rows * pitch_));
        extent = std::max(extent, row.horizontalAdvance());
        ++rows;
    }
    l.layout->endLayout();
    // where its text ends once aligned (a right-to-left line stands at the right); a glyph may
    // reach a little past its advance
    for (int i = 0; i < l.layout->lineCount(); ++i)
        extent = std::max(extent, l.layout->lineAt(i).naturalTextRect().right());
    l.extent = kMargin + static_cast<int>(std::ceil(extent)) + pitch_;
    ++laidOut_;
    setRows(l, std::max(1, rows));
    return *l.layout;
}

void LineBox::setRows(Line& l, int rows) {
    if (l.rows > 1) --wrapped_;
    rowsTotal_ += rows - l.rows;
    l.rows = rows;
    if (rows > 1) ++wrapped_;
}

void LineBox::dropLayouts() {
    for (Line& l : lines_) {
        l.layout.reset();
        l.rows = 1;
        l.extent = -1;
    }
    laidOut_ = 0;
    wrapped_ = 0;
    rowsTotal_ = lineCount();
}

// Layouts are kept for the lines about the view only, so a full box holds its texts and little
// more. The rows of a line forgotten stay known.
void LineBox::forgetFarLayouts() {
    const int page = pageRows();
    if (laidOut_ <= 4 * page + 64) return;
    int first = 0;
    const int from = lineAtRow(std::max(0, verticalScrollBar()->value() - page), &first);
    const int to = lineAtRow(verticalScrollBar()->value() + 2 * page, &first);
    for (int i = 0; i < lineCount(); ++i) {
        if (i >= from && i <= to) continue;
        if (lines_[i].layout) {
            lines_[i].layout.reset();
            --laidOut_;
        }
    }
}

int LineBox::rowOf(int index) const {
    if (wrapped_ == 0) return index;
    const int n = lineCount();
    int rows = 0;
    if (index <= n / 2) {
        for (int i = 0; i < index; ++i) rows += lines_[i].rows;
        return rows;
    }
    for (int i = index; i < n; ++i) rows += lines_[i].rows;
    return rowsTotal_ - rows;
}

int LineBox::lineAtRow(int row, int* first) const {
    const int n = lineCount();
    row = std::max(0, row);
    if (wrapped_ == 0) {
        *first = std::min(row, n);
        return *first;
    }
    int at = 0;
    for (int i = 0; i < n; ++i) {
        if (at + lines_[i].rows > row) {
            *first = at;
            return i;
        }
        at += lines_[i].rows;
    }
    *first = at;
    return n;
}

int LineBox::yOfRow(int row) const {
    return kMargin + (row - verticalScrollBar()->value()) * pitch_;
}

int LineBox::pageRows() const { return std::max(1, (viewport()->height() - kMargin) / pitch_); }

void LineBox::updateBar() {
    QScrollBar* bar = verticalScrollBar();
    const int page = pageRows();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, rowsTotal_ - page));
}

int LineBox::reach(int index, int row) const {
    const QWidget* port = viewport();
    int y = yOfRow(row), widest = 0;
    if (y < 0) return port->width();
    for (int i = index; i < lineCount() && y < port->height(); ++i) {
        if (lines_[i].extent < 0) return port->width();
        widest = std::max(widest, lines_[i].extent);
        y += lines_[i].rows * pitch_;
    }
    return std::min(widest, port->width());
}

// Only as far right as a line draws: the blank beside short lines needs no move, and a move
// is a copy of every pixel in it on the display's side.
void LineBox::shiftFrom(int row, int rows, int width) {
    QWidget* port = viewport();
    const int top = std::max(0, yOfRow(row));
    if (top >= port->height() || rows == 0 || width <= 0) return;
    const QRect moved(0, top, width, port->height() - top);
    const int dy = rows * pitch_;
    if (std::abs(dy) >= moved.height()) {
        port->update(moved);
        return;
    }
    port->scroll(0, dy, moved);  // what the move uncovers is drawn
    // lines coming up from below the view may be wider than those that were there
    if (dy < 0 && width < port->width())
        port->update(width, port->height() + dy, port->width() - width, -dy);
}

void LineBox::setLines(const std::deque<std::string>& lines) {
    lines_.clear();
    for (const std::string& s : lines) lines_.push_back({QString::fromStdString(s), nullptr, 1});
    rowsTotal_ = lineCount();
    wrapped_ = 0;
    laidOut_ = 0;
    anchor_ = caret_ = {};
    barMoves_ = true;
    updateBar();
    verticalScrollBar()->setValue(0);
    barMoves_ = false;
    viewport()->update();
}

void LineBox::insertLine(int index, const QString& text) {
    index = std::clamp(index, 0, lineCount());
    const int row = rowOf(index);
    const bool had = !lines_.empty();
    lines_.insert(lines_.begin() + index, Line{text, nullptr, 1});
    ++rowsTotal_;
    Line& l = lines_[index];
    // its rows decide how far the lines below it move; a box not shown lays it out when it is
    const int value = verticalScrollBar()->value(), page = pageRows();
    if (viewport()->isVisible() && row >= value - page && row <= value + 2 * page) layoutOf(l);
    if (had) {
        for (Spot* s : {&anchor_, &caret_})
            if (s->line >= index) ++s->line;
    }
    // what moves: the lines below the new one, and the new one where it is drawn
    const int width =
        l.extent < 0 ? viewport()->width() : std::max(l.extent, reach(index + 1, row));
    shiftFrom(row, l.rows, width);
    forgetFarLayouts();
}

void LineBox::removeLine(int index) {
    if (index < 0 || index >= lineCount()) return;
    const int row = rowOf(index);
    Line& l = lines_[index];
    const int rows = l.rows;
    const int gone = l.extent < 0 ? viewport()->width() : l.extent;
    if (l.layout) --laidOut_;
    setRows(l, 0);
    lines_.erase(lines_.begin() + index);
    for (Spot* s : {&anchor_, &caret_}) {
        if (s->line > index) {
            --s->line;
        } else if (s->line == index) {
            s->pos = 0;
            if (index >= lineCount())
                *s =
                    lines_.empty() ? Spot{} : Spot{lineCount() - 1, int(lines_.back().text.size())};
        }
    }
    shiftFrom(row, -rows, std::max(gone, reach(index, row + rows)));
}

// The bar's range once for a batch: each change of it has the scroll area lay out its bars
// again, and a line in with the oldest out leaves it as it was.
void LineBox::editsDone() {
    QScrollBar* bar = verticalScrollBar();
    const int was = bar->value();
    const bool quietBar = bar->updatesEnabled();
    const BarLook before = LookOf(bar);
    if (quietBar) bar->setAttribute(Qt::WA_UpdatesDisabled, true);
    barMoves_ = true;
    updateBar();
    barMoves_ = false;
    if (bar->value() != was) viewport()->update();  // a view whose end came up moves: drawn whole
    if (!quietBar) return;
    bar->setAttribute(Qt::WA_UpdatesDisabled, false);
    const BarLook now = LookOf(bar);
    if (now == before) return;
    // a handle that only moved or changed its length: the rest of the bar is as it was
    BarLook moved = before;
    moved.handle = now.handle;
    if (moved == now)
        bar->update(before.handle.united(now.handle));
    else
        bar->update();
}

QString LineBox::text() const {
    QString all;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i) all += QLatin1Char('\n');
        all += lines_[i].text;
    }
    return all;
}

QString LineBox::selectedText() const {
    if (!hasSelection() || lines_.empty()) return {};
    const Spot a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    QString out;
    for (int i = a.line; i <= b.line && i < lineCount(); ++i) {
        const QString& t = lines_[i].text;
        const int from = i == a.line ? a.pos : 0;
        const int to = i == b.line ? b.pos : int(t.size());
        if (i > a.line) out += QLatin1Char('\n');
        out += t.mid(from, to - from);
    }
    return out;
}

void LineBox::selectAll() {
    if (lines_.empty()) return;
    anchor_ = {};
    caret_ = {lineCount() - 1, int(lines_.back().text.size())};
    viewport()->update();
}

void LineBox::copy() const {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

void LineBox::paintEvent(QPaintEvent* e) {
    QWidget* port = viewport();
    QPainter p(port);
    const QRect area = e->rect();
    const QPalette::ColorGroup group = !isEnabled()       ? QPalette::Disabled
                                       : isActiveWindow() ? QPalette::Active
                                                          : QPalette::Inactive;
    const QPalette& pal = palette();
    p.setPen(pal.color(group, QPalette::Text));
    const int rowsBefore = rowsTotal_;
    const int value = verticalScrollBar()->value();
    // the row at the area's top (a row above the view shows its end in the top margin)
    const int topRow = value + static_cast<int>(std::floor(double(area.top() - kMargin) / pitch_));
    int first = 0;
    const Spot a = std::min(anchor_, caret_), b = std::max(anchor_, caret_);
    QTextLayout::FormatRange chosen;
    chosen.format.setBackground(pal.brush(group, QPalette::Highlight));
    chosen.format.setForeground(pal.brush(group, QPalette::HighlightedText));
    for (int i = lineAtRow(topRow, &first); i < lineCount(); ++i) {
        const int y = yOfRow(first);
        if (y > area.bottom()) break;
        Line& l = lines_[i];
        QTextLayout& layout = layoutOf(l);
        const QRect rect(0, y, port->width(), l.rows * pitch_);
        first += l.rows;
        if (!rect.intersects(area)) continue;
        QList<QTextLayout::FormatRange> marks;
        if (hasSelection() && i >= a.line && i <= b.line) {
            chosen.start = i == a.line ? a.pos : 0;
            chosen.length = (i == b.line ? b.pos : int(l.text.size())) - chosen.start;
            marks.push_back(chosen);
        }
        // a glyph taller than its row stays inside it: a partial paint draws what a full one does
        p.setClipRect(rect & area);
        layout.draw(&p, QPointF(kMargin, y), marks);
    }
    // a line laid out here wraps: the bar's range follows, and the lines below it stand lower
    // than this paint drew them outside its area
    if (rowsTotal_ != rowsBefore)
        QMetaObject::invokeMethod(
            this,
            [this] {
                updateBar();
                viewport()->update();
            },
            Qt::QueuedConnection);
}

void LineBox::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    const int width = std::max(1, viewport()->width() - 2 * kMargin);
    if (width != width_) {
        width_ = width;
        dropLayouts();
    }
    updateBar();
    viewport()->update();
}

void LineBox::scrollContentsBy(int, int dy) {
    if (barMoves_) return;
    QWidget* port = viewport();
    if (std::abs(dy * pitch_) >= port->height())
        port->update();
    else
        port->scroll(0, dy * pitch_);
}

void LineBox::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
        case QEvent::FontChange:
            pitch_ = std::max(1, fontMetrics().lineSpacing());
            dropLayouts();
            updateBar();
            viewport()->update();
            break;
        case QEvent::ActivationChange:
        case QEvent::EnabledChange:
        case QEvent::PaletteChange: viewport()->update(); break;
        default: break;
    }
}

bool LineBox::event(QEvent* e) {
    // the box's own keys win over a window's shortcuts while it has the focus
    if (e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
            e->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

void LineBox::keyPressEvent(QKeyEvent* e) {
    QScrollBar* bar = verticalScrollBar();
    if (e->matches(QKeySequence::Copy)) {
        copy();
    } else if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (e->key() == Qt::Key_Home && e->modifiers() == Qt::NoModifier) {
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
    } else if (e->key() == Qt::Key_End && e->modifiers() == Qt::NoModifier) {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
    } else if (e->key() == Qt::Key_Space) {
        bar->triggerAction(e->modifiers() & Qt::ShiftModifier ? QAbstractSlider::SliderPageStepSub
                                                              : QAbstractSlider::SliderPageStepAdd);
    } else {
        QAbstractScrollArea::keyPressEvent(e);  // arrows and page keys scroll; others go up
        return;
    }
    e->accept();
}

void LineBox::wheelEvent(QWheelEvent* e) {
    if (!(e->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(e);
        return;
    }
    // zooms the text, as read-only text views do
    const double steps = e->angleDelta().y() / 120.0;
    QFont f = font();
    if (f.pointSizeF() <= 0) return;  // a font sized in pixels stays as it is
    f.setPointSizeF(std::max(1.0, f.pointSizeF() + steps));
    setFont(f);
    e->accept();
}

LineBox::Spot LineBox::spotAt(const QPoint& at) {
    if (lines_.empty()) return {};
    const int value = verticalScrollBar()->value();
    const int row = value + static_cast<int>(std::floor(double(at.y() - kMargin) / pitch_));
    if (row < 0) return {};
    int first = 0;
    const int i = lineAtRow(row, &first);
    if (i >= lineCount()) return {lineCount() - 1, int(lines_.back().text.size())};
    QTextLayout& layout = layoutOf(lines_[i]);
    const int sub = std::clamp(row - first, 0, std::max(0, layout.lineCount() - 1));
    if (layout.lineCount() == 0) return {i, 0};
    return {i, layout.lineAt(sub).xToCursor(at.x() - kMargin)};
}

void LineBox::extendTo(const QPoint& at) {
    const Spot s = spotAt(at);
    if (s == caret_) return;
    caret_ = s;
    viewport()->update();
}

void LineBox::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const Spot s = spotAt(e->position().toPoint());
    const bool triple = sinceDoubleClick_.isValid() &&
                        sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                        s.line == anchor_.line;
    sinceDoubleClick_.invalidate();
    if (triple && !lines_.empty()) {
        anchor_ = {s.line, 0};
        caret_ = {s.line, int(lines_[s.line].text.size())};
        viewport()->update();
        e->accept();
        return;
    }
    const bool had = hasSelection();
    caret_ = s;
    if (!(e->modifiers() & Qt::ShiftModifier)) anchor_ = s;
    selecting_ = true;
    if (had || hasSelection()) viewport()->update();
    e->accept();
}

void LineBox::mouseMoveEvent(QMouseEvent* e) {
    if (!selecting_ || !(e->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    // dragging past an edge brings the next line in
    if (at.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (at.y() >= viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    extendTo(at);
    e->accept();
}

void LineBox::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !selecting_) {
        QAbstractScrollArea::mouseReleaseEvent(e);
        return;
    }
    selecting_ = false;
    QClipboard* board = QApplication::clipboard();
    if (hasSelection() && board->supportsSelection())
        board->setText(selectedText(), QClipboard::Selection);
    e->accept();
}

void LineBox::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || lines_.empty()) {
        QAbstractScrollArea::mouseDoubleClickEvent(e);
        return;
    }
    // the word under the pointer
    const Spot s = spotAt(e->position().toPoint());
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, lines_[s.line].text);
    words.setPosition(s.pos);
    int from = s.pos, to = s.pos;
    if (!words.isAtBoundary() || (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
        if (!(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
            from = std::max(0, int(words.toPreviousBoundary()));
        words.setPosition(s.pos);
        to = int(words.toNextBoundary());
        if (to < 0) to = int(lines_[s.line].text.size());
    }
    anchor_ = {s.line, from};
    caret_ = {s.line, to};
    selecting_ = false;
    sinceDoubleClick_.start();
    viewport()->update();
    e->accept();
}

void LineBox::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* copying = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"),
                                      [this] { copy(); });
    copying->setShortcut(QKeySequence::Copy);
    copying->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* all = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"),
                                  [this] { selectAll(); });
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!lines_.empty());
    menu.exec(e->globalPos());
}

}  // namespace qd57::ui::qtview
