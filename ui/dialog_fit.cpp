/*
 * Lays out a dialog's controls for a given window size, working from the rectangles they had in
 * the form. Add records each control's rectangle and how it follows the window's edges; Placed
 * turns these into new rectangles without touching a widget. Apply puts that result on the
 * widgets, and MinimumSize tries it on ever smaller sizes. FittedWindowGeometry stands apart and
 * chooses the window's own place on the screen.
 */
#include "ui/dialog_fit.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ulvek {

DialogFit::DialogFit(QSize designSize, int columnLimit)
    : designSize_(designSize), columnLimit_(columnLimit) {}

// The current geometry is taken as the design, so add controls before Apply moves them. The
// pointer is kept and must stay valid for Apply.
void DialogFit::Add(QWidget* control, Horizontal horizontal, Vertical vertical) {
  controls_.push_back({control, control->geometry(), horizontal, vertical});
}

std::vector<QRect> DialogFit::Placed(QSize size) const {
  const int dw = size.width() - designSize_.width();
  const int dh = size.height() - designSize_.height();

  // The column's rows (controls side by side in it count as one row) and the gaps between them.
  std::vector<std::size_t> column;
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i].vertical == Vertical::kColumn) column.push_back(i);
  }
  // Rows are built by comparing with the last row only, which needs the controls ordered from top
  // to bottom.
  std::sort(column.begin(), column.end(), [this](std::size_t a, std::size_t b) {
    return controls_[a].design.top() < controls_[b].design.top();
  });
  struct Row {
    int top;
    int bottom;  // one past the last line
  };
  std::vector<Row> rows;
  std::vector<std::size_t> rowOf(controls_.size(), 0);
  for (const std::size_t i : column) {
    const QRect& design = controls_[i].design;
    // A row covering 10 to 29 has bottom 30: a control at 30 starts a new row, one at 29 joins it.
    if (rows.empty() || design.top() >= rows.back().bottom) {
      rows.push_back({design.top(), design.top() + design.height()});
    } else {
      rows.back().bottom = std::max(rows.back().bottom, design.top() + design.height());
    }
    rowOf[i] = rows.size() - 1;
  }
  std::vector<int> rowShift(rows.size(), 0);
  if (!rows.empty()) {
    int heights = 0;
    int gaps = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      heights += rows[r].bottom - rows[r].top;
      if (r > 0) gaps += rows[r].top - rows[r - 1].bottom;
    }
    const int room = columnLimit_ + dh - rows.front().top;
    // The share of each gap that is kept: with room 80, heights 60 and gaps 40 it is 0.5. Gaps
    // never grow beyond the design, and at 0 the rows touch but do not overlap.
    const double keep =
        gaps == 0 ? 1.0 : std::clamp(static_cast<double>(room - heights) / gaps, 0.0, 1.0);
    // Kept unrounded so that errors don't add up from row to row; only the resulting shift is
    // rounded.
    double bottom = rows.front().bottom;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const double top = bottom + (rows[r].top - rows[r - 1].bottom) * keep;
      rowShift[r] = static_cast<int>(std::lround(top)) - rows[r].top;
      bottom = top + (rows[r].bottom - rows[r].top);
    }
  }

  std::vector<QRect> placed;
  placed.reserve(controls_.size());
  for (std::size_t i = 0; i < controls_.size(); ++i) {
    const Control& control = controls_[i];
    QRect rect = control.design;
    switch (control.horizontal) {
      case Horizontal::kFixed:
        break;
      case Horizontal::kRight:
        rect.translate(dw, 0);
        break;
      case Horizontal::kStretch:
        rect.setWidth(rect.width() + dw);
        break;
    }
    switch (control.vertical) {
      case Vertical::kFixed:
        break;
      case Vertical::kBottom:
        rect.translate(0, dh);
        break;
      case Vertical::kStretch:
        rect.setHeight(rect.height() + dh);
        break;
      case Vertical::kColumn:
        rect.translate(0, rowShift[rowOf[i]]);
        break;
    }
    placed.push_back(rect);
  }
  return placed;
}

void DialogFit::Apply(QSize size) const {
  const std::vector<QRect> placed = Placed(size);
  for (std::size_t i = 0; i < controls_.size(); ++i) controls_[i].widget->setGeometry(placed[i]);
}

QSize DialogFit::MinimumSize(QSize smallestStretch) const {
  // Whether every control keeps clear of those it is clear of in the form, stays inside the
  // window and, where it stretches, keeps the smallest size.
  const auto fits = [&](QSize size) {
    const std::vector<QRect> placed = Placed(size);
    const QRect window(QPoint(0, 0), size);
    for (std::size_t i = 0; i < placed.size(); ++i) {
      if (!window.contains(placed[i])) return false;
      if (controls_[i].horizontal == Horizontal::kStretch &&
          placed[i].width() < smallestStretch.width()) {
        return false;
      }
      if (controls_[i].vertical == Vertical::kStretch &&
          placed[i].height() < smallestStretch.height()) {
        return false;
      }
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        // Controls that overlap in the form, such as a frame and its contents, may go on doing so.
        if (!controls_[i].design.intersects(controls_[j].design) &&
            placed[i].intersects(placed[j])) {
          return false;
        }
      }
    }
    return true;
  };
  QSize smallest = designSize_;
  // Width shrinks first, at the design height, then height at the width found; each stops at the
  // first size that fails.
  while (smallest.width() > 1 && fits(QSize(smallest.width() - 1, designSize_.height()))) {
    smallest.rwidth() -= 1;
  }
  while (smallest.height() > 1 && fits(QSize(smallest.width(), smallest.height() - 1))) {
    smallest.rheight() -= 1;
  }
  return smallest;
}

QRect FittedWindowGeometry(QSize designSize, QSize minimum, QMargins frame, QRect available) {
  const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
  // The minimum is applied last, so it wins over the screen. A 800x600 design with 16x39 of frame
  // on a 1024x768 screen stays 800x600.
  const QSize size = designSize.boundedTo(available.size() - frameExtra).expandedTo(minimum);
  const QSize outer = size + frameExtra;
  // Centred; a window larger than the screen keeps its left edge and its title bar on it.
  const int x = available.x() + std::max(0, (available.width() - outer.width()) / 2);
  const int y = available.y() + std::max(0, (available.height() - outer.height()) / 2);
  return QRect(QPoint(x + frame.left(), y + frame.top()), size);
}

}  // namespace ulvek
