// A read-only box of text lines that paints itself: a line going in or out moves the pixels
// already on screen and draws only the line itself, and only lines in view are laid out.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QString>
#include <QTextLayout>
#include <deque>
#include <memory>
#include <string>

namespace qd57::ui::qtview {

class LineBox : public QAbstractScrollArea {
  public:
    explicit LineBox(QWidget* parent = nullptr);
    ~LineBox() override;

    void setLines(const std::deque<std::string>& lines);
    // A new line before line `index` (the end when past it), and the removal of one; after a
    // batch of them, editsDone() sets the scroll bar and draws again only what of it changed.
    void insertLine(int index, const QString& text);
    void removeLine(int index);
    void editsDone();

    int lineCount() const { return static_cast<int>(lines_.size()); }
    QString line(int index) const { return lines_[index].text; }
    // All lines, one line end between two.
    QString text() const;
    QString selectedText() const;
    void selectAll();
    void copy() const;
    // The rows of text a full view holds and the height of one.
    int pageRows() const;
    int rowHeight() const { return pitch_; }
    // Lines holding their laid-out text now.
    int layoutsHeld() const { return laidOut_; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    struct Line {
        QString text;
        std::unique_ptr<QTextLayout> layout;  // only for lines in view or near it
        int rows = 1;                         // wrapped rows; 1 until laid out
        int extent = -1;                      // how far right it draws; -1 not known
    };
    struct Spot {
        int line = 0, pos = 0;
        auto operator<=>(const Spot&) const = default;
    };

    QTextLayout& layoutOf(Line& l);
    void setRows(Line& l, int rows);
    void dropLayouts();
    void forgetFarLayouts();
    // The first row of line `index`, and the line holding row `row` (with its first row).
    int rowOf(int index) const;
    int lineAtRow(int row, int* first) const;
    int yOfRow(int row) const;
    // How far right lines from `index` on draw when the first of them stands at row `row`,
    // down to the view's end; the view's width when one is not known.
    int reach(int index, int row) const;
    // Moves what is on screen from row `row` down by `rows` (up when negative), as far right
    // as `width`.
    void shiftFrom(int row, int rows, int width);
    void updateBar();
    Spot spotAt(const QPoint& at);
    bool hasSelection() const { return anchor_ != caret_; }
    void extendTo(const QPoint& at);

    std::deque<Line> lines_;
    int rowsTotal_ = 0;
    int wrapped_ = 0;  // lines of more than one row
    int laidOut_ = 0;  // lines holding a layout
    int pitch_ = 1;
    int width_ = 0;          // the width lines are laid out for
    bool barMoves_ = false;  // the bar's value changes by our own edit: drawn whole after
    Spot anchor_, caret_;
    bool selecting_ = false;
    QElapsedTimer sinceDoubleClick_;  // a press soon after a double click takes the line
};

}  // namespace qd57::ui::qtview
