// How every program's window meets the desktop: its layout, drawn in fixed
// pixels at a given density, scaled to the screen; captions that always fit
// their controls; a place wholly on the screen; the keyboard habits of a
// desktop window; the program's icon.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

namespace common {

struct FormSetup {
  int designDpi = 96;   // pixels per inch the layout was drawn at
  QPoint position{};    // the stored place of the window's outer top-left corner
  QSize clientSize{};   // the layout's client area, or else
  QSize outerSize{};    // its outer size, frame included
  QString icon{};       // resource path of the window's icon
  QAbstractButton* enterButton = nullptr;   // pressed by Enter
  QAbstractButton* escapeButton = nullptr;  // pressed by Esc
};

// Call at the end of a form's constructor, with every control at its layout
// place, size and font (fonts in pixels). Scales the layout by the screen's
// logical density over `designDpi`, shrinks a caption's font until the text
// fits its control, places the window on its screen (moved, then shrunk with
// its layout, so that it is whole on the available area), and sets the icon
// and the keyboard: Enter presses `enterButton` (or the push button that has
// the focus), Esc presses `escapeButton`, Tab into a group of radio buttons
// lands on the checked one, and the focus shows from the start.
void SetUpForm(QWidget* form, const FormSetup& setup);

// Lays a set-up form out again for an available screen area (in the
// desktop's device-independent pixels), from its layout as recorded.
void FitFormToArea(QWidget* form, const QRect& area);

// The factor the form's layout is scaled by at present (1 before set-up).
double FormScale(const QWidget* form);

// The frame that the window system puts around the form: the real one once
// the window is shown, before that an estimate from the style.
QMargins FrameMargins(const QWidget* form);

// Marks a label that sizes itself to its text (before SetUpForm).
void SizeToText(QLabel* label);

// Sets the text of a label that sizes itself to its text; its font shrinks
// when the text would otherwise run past the form's right edge.
void SetSizedText(QLabel* label, const QString& text);

}  // namespace common
