#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace ulvek {

// Keeps a dialog's controls where its form puts them at the form's size, and fits them into a
// window of another size: the log (or whatever the dialog marks as stretching) takes the extra
// room or gives it up; controls at the right and bottom edges move with them; a column of
// controls down the left side closes up its gaps when the window is lower than the form. The
// controls keep their own sizes.
class DialogFit {
 public:
  enum class Horizontal {
    kFixed,    // keeps its x
    kRight,    // keeps its distance from the right edge
    kStretch,  // keeps both distances: its width changes with the window's
  };
  enum class Vertical {
    kFixed,    // keeps its y
    kBottom,   // keeps its distance from the bottom edge
    kStretch,  // keeps both distances: its height changes with the window's
    kColumn,   // one of the left column's controls, whose gaps close up in a lower window
  };

  // `designSize` is the form's size; the column may reach down to `columnLimit` (a y of the form)
  // at that size, and as much less as the window is lower.
  DialogFit(QSize designSize, int columnLimit);

  // Takes the control's present geometry as its place in the form.
  void Add(QWidget* control, Horizontal horizontal, Vertical vertical);

  // Places every control for a window of `size`.
  void Apply(QSize size) const;

  // The smallest window in which every control keeps clear of the others (at least
  // `smallestStretch` for the stretching controls) and stays inside.
  QSize MinimumSize(QSize smallestStretch) const;

  // Where each control goes in a window of `size`, in the order they were added.
  std::vector<QRect> Placed(QSize size) const;

 private:
  struct Control {
    QWidget* widget;
    QRect design;
    Horizontal horizontal;
    Vertical vertical;
  };

  QSize designSize_;
  int columnLimit_;
  std::vector<Control> controls_;
};

// The geometry (without the frame) for a window of `designSize` on a screen whose free area is
// `available`, when the window's frame adds `frame`: the design size where it fits, smaller
// where the screen is (never below `minimum`), centred on the free area with the frame inside
// it; when even the minimum is too large, the title bar stays on the screen.
QRect FittedWindowGeometry(QSize designSize, QSize minimum, QMargins frame, QRect available);

}  // namespace ulvek
