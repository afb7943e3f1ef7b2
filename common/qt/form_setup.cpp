#include "form_setup.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace common {
namespace {

// No caption is made smaller than this to fit.
constexpr int kSmallestPixelSize = 6;
// Room left between a push button's caption and its frame.
constexpr int kButtonTextPadding = 4;

const char kSizeToTextProperty[] = "sizesToText";

int Scaled(int value, double scale) { return static_cast<int>(std::lround(value * scale)); }

// Scales a rectangle by its edges, so that controls that meet in the layout
// still meet.
QRect ScaledRect(const QRect& rect, double scale) {
  const int left = Scaled(rect.left(), scale);
  const int top = Scaled(rect.top(), scale);
  return QRect(left, top, Scaled(rect.left() + rect.width(), scale) - left,
               Scaled(rect.top() + rect.height(), scale) - top);
}

// A font's size in pixels; a font given in points is taken at the layout's density.
int PixelSize(const QFont& font, int designDpi) {
  if (font.pixelSize() > 0) return font.pixelSize();
  return static_cast<int>(std::lround(font.pointSizeF() * designDpi / 72.0));
}

QString Caption(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
  return QString();
}

// The width a control's caption may take, at the control's present size.
int CaptionRoom(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    return label->contentsRect().width() - 2 * label->margin();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (qobject_cast<const QRadioButton*>(button)) {
      return button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button).width();
    }
    if (qobject_cast<const QPushButton*>(button)) {
      return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
             2 * kButtonTextPadding;
    }
    return button->width();
  }
  return control->width();
}

// Gives the control its font at `pixelSize`, made smaller until the caption
// fits in `room` pixels (the control's own room when `room` is negative).
void FitCaption(QWidget* control, int pixelSize, int room = -1) {
  QFont font = control->font();
  font.setPixelSize(std::max(pixelSize, 1));
  const QString text = Caption(control);
  if (!text.isEmpty()) {
    control->setFont(font);
    const int width = room >= 0 ? room : CaptionRoom(control);
    while (font.pixelSize() > kSmallestPixelSize && QFontMetrics(font).horizontalAdvance(text) > width) {
      font.setPixelSize(font.pixelSize() - 1);
    }
  }
  control->setFont(font);
}

bool SizesToText(const QWidget* control) { return control->property(kSizeToTextProperty).toBool(); }

// The layout of a form as its constructor built it, and what it is scaled
// by now; a child of the form, found by its type.
class FormLayout : public QObject {
 public:
  FormLayout(QWidget* form, const FormSetup& setup) : QObject(form), form_(form), setup_(setup) {
    setObjectName(QString::fromLatin1(kName));
    formPixelSize_ = PixelSize(form->font(), setup.designDpi);
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const int pixelSize = control->testAttribute(Qt::WA_SetFont) ? PixelSize(control->font(), setup.designDpi) : 0;
      controls_.push_back({control, control->geometry(), pixelSize, !Caption(control).isEmpty()});
    }
    form->installEventFilter(this);
  }

  static constexpr char kName[] = "common::FormLayout";

  double scale() const { return scale_; }

  // The control's font size in the layout (its own, or else the form's), scaled.
  int ScaledPixelSize(const QWidget* control) const {
    const Control* c = Find(control);
    if (c == nullptr) return control->font().pixelSize();
    return Scaled(c->pixelSize > 0 ? c->pixelSize : formPixelSize_, scale_);
  }

  void FitTo(const QRect& area) {
    margins_ = FrameMargins(form_);
    const int frameWidth = margins_.left() + margins_.right();
    const int frameHeight = margins_.top() + margins_.bottom();
    const QScreen* screen = form_->screen();
    const double density = screen != nullptr ? screen->logicalDotsPerInch() : 96.0;
    double scale = density / setup_.designDpi;

    // The client area at a scale: the layout's own, or its outer size less the frame.
    const bool outer = !setup_.clientSize.isValid();
    const QSize design = outer ? setup_.outerSize : setup_.clientSize;
    const int roomWidth = outer ? area.width() : area.width() - frameWidth;
    const int roomHeight = outer ? area.height() : area.height() - frameHeight;
    scale = std::min({scale, double(roomWidth) / design.width(), double(roomHeight) / design.height()});
    QSize client(Scaled(design.width(), scale), Scaled(design.height(), scale));
    if (outer) client -= QSize(frameWidth, frameHeight);
    client = client.boundedTo(QSize(area.width() - frameWidth, area.height() - frameHeight));
    scale_ = scale;

    // Moved so that the whole frame lies on the area.
    const QSize frame = client + QSize(frameWidth, frameHeight);
    const int left = std::clamp(setup_.position.x(), area.left(), area.left() + area.width() - frame.width());
    const int top = std::clamp(setup_.position.y(), area.top(), area.top() + area.height() - frame.height());
    form_->move(left, top);
    form_->resize(client);

    QFont formFont = form_->font();
    formFont.setPixelSize(std::max(Scaled(formPixelSize_, scale), 1));
    form_->setFont(formFont);
    for (const Control& c : controls_) {
      if (c.widget == nullptr) continue;
      c.widget->setGeometry(ScaledRect(c.rect, scale));
      if (SizesToText(c.widget)) {
        FitSizedLabel(static_cast<QLabel*>(c.widget.data()));
      } else {
        FitCaption(c.widget, ScaledPixelSize(c.widget));
      }
    }
  }

  // A label that sizes itself to its text. A caption of the layout keeps to
  // the width the layout gives it; a text that the program sets later (the
  // layout holds the label empty) may reach the form's right edge.
  void FitSizedLabel(QLabel* label) {
    const Control* c = Find(label);
    const QRect place = c != nullptr ? ScaledRect(c->rect, scale_) : label->geometry();
    const bool captioned = c != nullptr && c->captioned;
    FitCaption(label, ScaledPixelSize(label), captioned ? place.width() : form_->width() - place.left());
    label->adjustSize();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Once shown, the window system tells the frame's real size: fit again
    // if it differs from the one the window was placed with. An X11 window
    // manager frames the window some time after it is shown, and the frame
    // may come with no move of the window: look again a few times after.
    if (watched != form_) return false;
    if (event->type() == QEvent::Show) {
      for (const int ms : {50, 150, 400, 1000, 2500}) QTimer::singleShot(ms, this, [this] { RefitIfTheFrameChanged(); });
    }
    if (event->type() == QEvent::Show || event->type() == QEvent::Move) RefitIfTheFrameChanged();
    return false;
  }

 private:
  struct Control {
    QPointer<QWidget> widget;
    QRect rect;
    int pixelSize;   // 0 when the control takes the form's font
    bool captioned;  // the layout gives it a text
  };

  const Control* Find(const QWidget* control) const {
    const auto found =
        std::find_if(controls_.begin(), controls_.end(), [control](const Control& c) { return c.widget == control; });
    return found != controls_.end() ? &*found : nullptr;
  }

  void RefitIfTheFrameChanged() {
    if (!form_->isVisible() || form_->windowState() != Qt::WindowNoState) return;
    const QMargins frame = FrameMargins(form_);
    // On X11 no frame at all means the window manager has not framed the
    // window yet: the estimate stays until it has.
    if (frame.isNull() && QGuiApplication::platformName() == QLatin1String("xcb")) return;
    if (frame == margins_) return;
    if (const QScreen* screen = form_->screen()) FitTo(screen->availableGeometry());
  }

  QWidget* form_;
  FormSetup setup_;
  int formPixelSize_ = 0;
  std::vector<Control> controls_;
  double scale_ = 1.0;
  QMargins margins_;
};

FormLayout* LayoutOf(const QWidget* form) {
  if (form == nullptr) return nullptr;
  return dynamic_cast<FormLayout*>(
      form->findChild<QObject*>(QString::fromLatin1(FormLayout::kName), Qt::FindDirectChildrenOnly));
}

// The keys of a desktop window: Enter presses the push button that has the
// focus, else the window's main button; Esc presses its cancel button. The
// focus shows from the start.
class FormKeys : public QObject {
 public:
  FormKeys(QWidget* form, QAbstractButton* enter, QAbstractButton* escape)
      : QObject(form), form_(form), enter_(enter), escape_(escape) {
    form->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != form_) return false;
    if (event->type() == QEvent::WindowActivate) {
      // The control with the focus shows it, as after a Tab.
      form_->setAttribute(Qt::WA_KeyboardFocusChange);
      form_->update();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    QAbstractButton* target = nullptr;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
      target = focused != nullptr && focused->window() == form_ ? focused : enter_.data();
    } else if (key->key() == Qt::Key_Escape) {
      target = escape_;
    }
    if (target == nullptr || !target->isVisible() || !target->isEnabled()) return false;
    target->click();
    return true;
  }

 private:
  QWidget* form_;
  QPointer<QAbstractButton> enter_;
  QPointer<QAbstractButton> escape_;
};

// In a group of radio buttons only the checked one is a stop of the Tab key,
// so that Tab into the group lands on it; the arrow keys move within the group.
void MakeRadioGroupsOneTabStop(QWidget* form) {
  const QList<QRadioButton*> radios = form->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  const auto update = [radios] {
    const bool anyChecked = std::any_of(radios.begin(), radios.end(), [](QRadioButton* r) { return r->isChecked(); });
    for (QRadioButton* radio : radios) {
      if (!radio->autoExclusive()) continue;
      const bool stop = radio->isChecked() || !anyChecked;
      radio->setFocusPolicy(stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
  };
  for (QRadioButton* radio : radios) QObject::connect(radio, &QAbstractButton::toggled, form, update);
  update();
}

}  // namespace

void SetUpForm(QWidget* form, const FormSetup& setup) {
  if (!setup.icon.isEmpty()) form->setWindowIcon(QIcon(setup.icon));
  auto* layout = new FormLayout(form, setup);
  const QScreen* screen = QGuiApplication::screenAt(setup.position);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) layout->FitTo(screen->availableGeometry());
  new FormKeys(form, setup.enterButton, setup.escapeButton);
  MakeRadioGroupsOneTabStop(form);
  form->setAttribute(Qt::WA_KeyboardFocusChange);
}

void FitFormToArea(QWidget* form, const QRect& area) {
  if (FormLayout* layout = LayoutOf(form)) layout->FitTo(area);
}

double FormScale(const QWidget* form) {
  const FormLayout* layout = LayoutOf(form);
  return layout != nullptr ? layout->scale() : 1.0;
}

QMargins FrameMargins(const QWidget* form) {
  if (form->isVisible() && form->windowHandle() != nullptr) {
    // Asked of the window system each time: the widget's own frame
    // geometry follows the frame only at the window's next move.
    return form->windowHandle()->frameMargins();
  }
  if (form->isVisible()) {
    const QRect frame = form->frameGeometry();
    const QRect client = form->geometry();
    return QMargins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                    frame.bottom() - client.bottom());
  }
  const int border = form->style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int title = form->style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return QMargins(border, border + title, border, border);
}

void SizeToText(QLabel* label) { label->setProperty(kSizeToTextProperty, true); }

void SetSizedText(QLabel* label, const QString& text) {
  label->setText(text);
  if (FormLayout* layout = LayoutOf(label->window())) {
    layout->FitSizedLabel(label);
  } else {
    label->adjustSize();
  }
}

}  // namespace common
