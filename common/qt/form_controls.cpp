/*
 * Builds a form's child controls from layout plans. Each maker of the factory creates a widget
 * with the form as its parent, so Qt deletes it with the form, and passes it through Place, which
 * applies geometry, font and colour. SetUpForm later reads these settings back as the layout to
 * scale.
 */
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
  // Qt sends the release to the widget that took the press even when the pointer has since left
  // it, so the position decides whether this was a click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

template <typename Control>
Control* ControlFactory::Place(Control* control, const ControlPlan& plan) {
  control->setGeometry(plan.place);
  // With no font in plan or look, setFont is skipped: Qt::WA_SetFont stays unset, and FormLayout
  // then lets the control follow the form's font.
  if (const std::optional<QFont>& font = plan.font ? plan.font : look_.font) control->setFont(*font);
  const QColor color = plan.textColor.isValid() ? plan.textColor : look_.textColor;
  if (color.isValid()) {
    QPalette palette = control->palette();
    // Labels draw with WindowText, edit boxes with Text, push buttons with ButtonText; setting all
    // three lets one template serve them.
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    control->setPalette(palette);
  }
  return control;
}

QLabel* ControlFactory::Label(const ControlPlan& plan) { return Place(new QLabel(plan.caption, form_), plan); }

QLabel* ControlFactory::SizedLabel(const ControlPlan& plan) {
  QLabel* label = Label(plan);
  SizeToText(label);
  return label;
}

ClickLabel* ControlFactory::ClickableLabel(const ControlPlan& plan) {
  return Place(new ClickLabel(plan.caption, form_), plan);
}

QLineEdit* ControlFactory::Edit(const ControlPlan& plan) { return Place(new QLineEdit(plan.caption, form_), plan); }

QPushButton* ControlFactory::Button(const ControlPlan& plan) {
  return Place(new QPushButton(plan.caption, form_), plan);
}

QRadioButton* ControlFactory::Radio(const ControlPlan& plan) {
  return Place(new QRadioButton(plan.caption, form_), plan);
}

QProgressBar* ControlFactory::ProgressBar(const ControlPlan& plan) {
  auto* bar = Place(new QProgressBar(form_), plan);
  bar->setRange(0, 1000);
  bar->setTextVisible(false);
  // An explicit hide keeps the bar hidden when the form is shown with its other children.
  bar->hide();
  return bar;
}

}  // namespace common
