// A program's window at the density or scale that the test's environment
// sets (QT_FONT_DPI, QT_SCALE_FACTOR): its layout scaled to the density,
// every caption whole in its control, and the window whole on the screens of
// common laptops. Built once per program, which FIT_PROGRAM names.
#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QtTest>
#include <cmath>
#include <memory>
#include <string>
#include <type_traits>

#include "common/real_disk.h"
#include "form1.h"
#include "form_setup.h"

namespace {

struct Design {
  const char* program;
  int dpi;          // pixels per inch of the layout
  QSize client;     // the layout's client area, or
  QSize outer;      // its outer size
  QPoint position;  // its stored place
};

constexpr Design kDesigns[] = {
    {"albumsmith", 96, {769, 481}, {}, {193, 113}},
    {"mailsieve", 120, {}, {1305, 702}, {192, 139}},
    {"titlemend", 120, {}, {870, 640}, {192, 146}},
    {"fontdrop", 120, {}, {1305, 675}, {192, 146}},
};

const Design& ThisDesign() {
  for (const Design& design : kDesigns) {
    if (std::string(design.program) == FIT_PROGRAM) return design;
  }
  qFatal("no layout known for %s", FIT_PROGRAM);
}

std::unique_ptr<QWidget> MakeForm() {
  static common::RealDisk disk;
  if constexpr (std::is_constructible_v<TForm1, common::Disk&>) {
    return std::make_unique<TForm1>(disk);
  } else {
    return std::make_unique<TForm1>(disk, std::string("/nonexistent/"));
  }
}

// The width that a control gives its caption, as the style draws it.
int Room(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->contentsRect().width();
  const auto* button = qobject_cast<const QAbstractButton*>(control);
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  const QStyle::SubElement contents =
      qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents : QStyle::SE_PushButtonContents;
  return button->style()->subElementRect(contents, &option, button).width();
}

QString Caption(const QWidget* control) {
  if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
  return qobject_cast<const QAbstractButton*>(control)->text();
}

// Under a window manager (the X11 platform) the frame comes after the window
// is shown: waits until it is there and the window has settled, so that the
// real frame is what is measured.
void WaitForTheFrame(QWidget* form) {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QTRY_VERIFY_WITH_TIMEOUT(form->frameGeometry() != form->geometry(), 5000);
  // Settled: the frame stays put for a while (the form looks at its frame
  // again up to 2.5 s after it is shown).
  QRect last;
  for (int waited = 0; waited < 6000; waited += 500) {
    last = form->frameGeometry();
    QTest::qWait(500);
    if (waited >= 2500 && form->frameGeometry() == last) break;
  }
}

// A screen of `width` × `height` device pixels, in the desktop's own pixels.
QRect ScreenArea(int width, int height) {
  const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
  return QRect(0, 0, int(width / ratio), int(height / ratio));
}

}  // namespace

class WindowFitTest : public QObject {
  Q_OBJECT

 private slots:
  void scaledByTheDensity() {
    const Design& design = ThisDesign();
    auto form = MakeForm();
    form->show();
    common::FitFormToArea(form.get(), QRect(0, 0, 4000, 3000));
    const double scale = QGuiApplication::primaryScreen()->logicalDotsPerInch() / design.dpi;
    QCOMPARE(common::FormScale(form.get()), scale);
    const QSize size = design.client.isValid() ? form->size() : form->frameGeometry().size();
    const QSize expected = (design.client.isValid() ? design.client : design.outer) * scale;
    QVERIFY2(qAbs(size.width() - expected.width()) <= 1 && qAbs(size.height() - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QCOMPARE(form->frameGeometry().topLeft(), design.position);
  }

  // As the program opens it: placed by its own set-up on the screen it is
  // on, then shown; under a window manager the frame it really draws counts.
  void wholeOnTheScreenAsItOpens() {
    auto form = MakeForm();
    form->show();
    WaitForTheFrame(form.get());
    QRect screen = form->screen()->availableGeometry();
    const QRect frame = form->frameGeometry();
    // At a fractional device pixel ratio a frame of whole device pixels reads
    // up to a pixel larger in the desktop's pixels (a frame of 19 device
    // pixels above 781 reads 13 + 521 = 534 at 1.5 on an 800-pixel screen).
    const qreal ratio = form->screen()->devicePixelRatio();
    if (ratio != std::floor(ratio)) screen.adjust(0, 0, 1, 1);
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                    .arg(frame.x())
                                                    .arg(frame.y())
                                                    .arg(frame.width())
                                                    .arg(frame.height())
                                                    .arg(screen.width())
                                                    .arg(screen.height())));
  }

  void wholeOnTheScreenWithEveryCaptionWhole_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("1280x800") << ScreenArea(1280, 800);
    QTest::newRow("1366x768") << ScreenArea(1366, 768);
  }

  void wholeOnTheScreenWithEveryCaptionWhole() {
    QFETCH(QRect, area);
    auto form = MakeForm();
    form->show();
    WaitForTheFrame(form.get());
    common::FitFormToArea(form.get(), area);
    WaitForTheFrame(form.get());
    QVERIFY2(area.contains(form->frameGeometry()),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                            .arg(form->frameGeometry().x())
                            .arg(form->frameGeometry().y())
                            .arg(form->frameGeometry().width())
                            .arg(form->frameGeometry().height())));

    int captions = 0;
    for (QWidget* control : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      const QString name = control->objectName().isEmpty() ? QString::fromLatin1(control->metaObject()->className())
                                                           : control->objectName();
      QVERIFY2(form->rect().contains(control->geometry()), qPrintable(name));
      if (!qobject_cast<QLabel*>(control) && !qobject_cast<QAbstractButton*>(control)) continue;
      const QString text = Caption(control);
      if (text.isEmpty()) continue;
      ++captions;
      const int width = QFontMetrics(control->font()).horizontalAdvance(text);
      QVERIFY2(width <= Room(control),
               qPrintable(QStringLiteral("\"%1\": %2 px in %3 px").arg(text).arg(width).arg(Room(control))));
    }
    QVERIFY(captions > 0);
  }
};

QTEST_MAIN(WindowFitTest)
#include "window_fit_test.moc"
