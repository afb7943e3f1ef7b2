#include "form_controls.h"

#include <QMouseEvent>
#include <QPalette>

#include "form_setup.h"

namespace common {

QFont ClassicFont(int pixelHeight, FontWidth width) {
  QFont font;
  // Fallbacks by the names of installed faces: a list is not matched through
  // the desktop's substitutions, so the metric twins are named too.
  if (width == FontWidth::Narrow) {
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial Narrow"),
                      QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial")});
  } else {
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arimo")});
    font.setStyleHint(QFont::SansSerif);
  }
  font.setPixelSize(pixelHeight);
  return font;
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

template <typename Control>
Control* ControlFactory::Place(Control* control, const ControlSpec& spec) {
  control->setGeometry(spec.place);
  if (const std::optional<QFont>& font = spec.font ? spec.font : look_.font) control->setFont(*font);
  const QColor color = spec.textColor.isValid() ? spec.textColor : look_.textColor;
  if (color.isValid()) {
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    control->setPalette(palette);
  }
  return control;
}

QLabel* ControlFactory::Label(const ControlSpec& spec) { return Place(new QLabel(spec.caption, form_), spec); }

QLabel* ControlFactory::SizedLabel(const ControlSpec& spec) {
  QLabel* label = Label(spec);
  SizeToText(label);
  return label;
}

ClickLabel* ControlFactory::ClickableLabel(const ControlSpec& spec) {
  return Place(new ClickLabel(spec.caption, form_), spec);
}

QLineEdit* ControlFactory::Edit(const ControlSpec& spec) { return Place(new QLineEdit(spec.caption, form_), spec); }

QPushButton* ControlFactory::Button(const ControlSpec& spec) {
  return Place(new QPushButton(spec.caption, form_), spec);
}

QRadioButton* ControlFactory::Radio(const ControlSpec& spec) {
  return Place(new QRadioButton(spec.caption, form_), spec);
}

QProgressBar* ControlFactory::ProgressBar(const ControlSpec& spec) {
  auto* bar = Place(new QProgressBar(form_), spec);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  bar->hide();
  return bar;
}

}  // namespace common
