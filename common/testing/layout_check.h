// Test support: where a control of a scaled layout should be.
#pragma once

#include <QRect>
#include <QWidget>
#include <cmath>

namespace common::testing {

// True when each edge of the control lies within a pixel of its layout place
// `design` scaled by `scale`.
inline bool AtLayoutPlace(const QWidget* control, const QRect& design, double scale) {
  const QRect at = control->geometry();
  const auto near = [scale](int actual, int designed) { return std::abs(actual - designed * scale) <= 1.0; };
  return near(at.left(), design.left()) && near(at.top(), design.top()) &&
         near(at.left() + at.width(), design.left() + design.width()) &&
         near(at.top() + at.height(), design.top() + design.height());
}

// A font size of the layout scaled, as the window rounds it.
inline int ScaledPixelSize(int design, double scale) { return static_cast<int>(std::lround(design * scale)); }

}  // namespace common::testing
