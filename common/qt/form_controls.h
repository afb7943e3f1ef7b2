// The one way the programs' windows make their controls: each control from
// one description of the layout (its place and size, its caption, its font,
// the colour of its text), all of them in the form's own face.
#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

namespace common {

// How wide the letters of ClassicFont's fallback faces run.
enum class FontWidth {
  Normal,  // Arial's widths
  Narrow,  // Arial Narrow's widths, for captions that the layout packs tight
};

// "MS Sans Serif" at a character height in pixels; where that face is not
// installed, a face of about its widths (Arial or its metric twins; Arial
// Narrow or its twin for FontWidth::Narrow), so that the windows' texts keep
// to their places.
QFont ClassicFont(int pixelHeight, FontWidth width = FontWidth::Normal);

// One control as the layout describes it.
struct ControlPlan {
  QRect place;                     // position and size, in the layout's pixels
  QString caption = {};            // a label's or button's text, an edit box's first text
  std::optional<QFont> font = {};  // its own font; else the factory's, else the form's
  QColor textColor = {};           // its text's colour when valid; else the factory's, else the style's
};

// A label that reports a click (a press and release of the left button on it).
class ClickLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// What every control of a form has unless its description says otherwise.
struct ControlLook {
  std::optional<QFont> font = {};
  QColor textColor = {};
};

// Makes the controls of one form, in the order of the calls (which is the
// order they are stacked in, the later above), each in the form's `look`.
class ControlFactory {
 public:
  explicit ControlFactory(QWidget* form, ControlLook look = {}) : form_(form), look_(std::move(look)) {}

  QLabel* Label(const ControlPlan& plan);
  // A label that sizes itself to its text (common::SizeToText).
  QLabel* SizedLabel(const ControlPlan& plan);
  ClickLabel* ClickableLabel(const ControlPlan& plan);
  QLineEdit* Edit(const ControlPlan& plan);
  QPushButton* Button(const ControlPlan& plan);
  QRadioButton* Radio(const ControlPlan& plan);
  // A bar of thousandths (0 to 1000) without a text, hidden until a long
  // run shows it.
  QProgressBar* ProgressBar(const ControlPlan& plan);

 private:
  template <typename Control>
  Control* Place(Control* control, const ControlPlan& plan);

  QWidget* form_;
  ControlLook look_;
};

}  // namespace common
