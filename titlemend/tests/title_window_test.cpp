// The window: its controls, a run by click, a failed run, "Ket thuc".
#include <QtTest>
#include <atomic>
#include <cstdio>

#include "title_window.h"
#include "common/real_disk.h"
#include "form_setup.h"
#include "layout_check.h"
#include "modal_catcher.h"
#include "test_support.h"

using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// A window whose run waits after each page until the test lets it go on.
class HeldForm : public TitleWindow {
 public:
  using TitleWindow::TitleWindow;
  std::atomic<int> held{0};
  std::atomic<bool> release{false};

 protected:
  titlemend::PageCount RunPages(const titlemend::PageProgress& progress) override {
    return TitleWindow::RunPages([&](std::size_t done, std::size_t listed) {
      progress(done, listed);
      held = static_cast<int>(done);
      // Told again while it waits, so that a stop reaches it.
      while (!release) {
        QThread::msleep(5);
        progress(done, listed);
      }
    });
  }
};

// A window whose run tells that it processed 100,000 pages.
class ManyPagesForm : public TitleWindow {
 public:
  using TitleWindow::TitleWindow;

 protected:
  titlemend::PageCount RunPages(const titlemend::PageProgress&) override { return 100'000; }
};

class TitleWindowTest : public QObject {
  Q_OBJECT

  // The window's disk, as the program's start gives it.
  common::RealDisk disk_;

 private slots:
  void controlsAsDesigned() {
    TitleWindow form(disk_);
    QCOMPARE(form.windowTitle(), QStringLiteral("Titlemend"));
    // The layout, drawn at 120 pixels per inch, scaled to the screen.
    const double scale = common::FormScale(&form);
    QCOMPARE(form.font().pixelSize(), common::testing::ScaledPixelSize(13, scale));
    QVERIFY(!form.windowIcon().pixmap(32).isNull());

    struct Control {
      QWidget* widget;
      QRect geometry;
      QString text;
    };
    const Control controls[] = {
        {form.instructionLabel, QRect(88, 56, 695, 25),
         "Neu web page chua co tieu de thi them vao, neu co thi chinh cho khop voi ten file"},
        {form.agreeButton, QRect(352, 112, 129, 25), "Dong y"},
        {form.countLabel, QRect(88, 168, 136, 25), "So files da xu ly"},
        {form.countEdit, QRect(240, 168, 89, 33), ""},
        {form.endLabel, QRect(384, 168, 72, 25), "Ket thuc"},
    };
    for (const Control& c : controls) {
      QVERIFY(common::testing::AtLayoutPlace(c.widget, c.geometry, scale));
      QCOMPARE(c.widget->font().family(), QStringLiteral("MS Sans Serif"));
      // A caption's font may be smaller, so that its text fits.
      const int pixelSize = common::testing::ScaledPixelSize(20, scale);
      QVERIFY(c.widget->font().pixelSize() <= pixelSize && c.widget->font().pixelSize() >= pixelSize / 2);
      QCOMPARE(c.widget->property("text").toString(), c.text);
    }
    QCOMPARE(form.endLabel->alignment(), Qt::AlignCenter);

    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.agreeButton);
    QTest::keyClick(form.agreeButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.countEdit);
    QTest::keyClick(form.countEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.agreeButton);
  }

  void clickFixesThePagesAndShowsTheCount() {
    TempFolder folder;
    WriteBytes("a.htm", "<head><title>Old</title></head>\n<body>\n");
    WriteBytes("b.2024.htm", "<title>\nOld\n</title>\n");
    TitleWindow form(disk_);
    form.show();
    form.countEdit->setText(QStringLiteral("typed"));

    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("2"));
    QVERIFY(!form.running());
    QCOMPARE(ReadBytes("a.htm"), std::string("<head><title>a</title></head>\r\n<body>\r\n"));
    QCOMPARE(ReadBytes("b.2024.htm"), std::string("<title>b</title>\r\n"));

    form.countEdit->clear();
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("2"));
  }

  void enterRunsDongY() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    TitleWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.countEdit, Qt::Key_Return);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("1"));
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
  }

  void emptyFolderShowsZero() {
    TempFolder folder;
    TitleWindow form(disk_);
    form.show();
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("0"));
  }

  void failureShowsTheErrorAndKeepsTheCount() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    SetReadOnly("a.htm", true);
    TitleWindow form(disk_);
    form.show();
    form.countEdit->setText(QStringLiteral("7"));

    common::testing::ModalCatcher catcher;
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_VERIFY(catcher.box().seen);
    QTRY_VERIFY(!form.running());
    // The caption is the program file's name up to its first dot.
    QCOMPARE(catcher.box().title, QStringLiteral("titlemend"));
    QCOMPARE(catcher.box().text, QStringLiteral("File access denied."));
    QCOMPARE(catcher.box().icon, QMessageBox::Critical);
    QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(form.countEdit->text(), QStringLiteral("7"));
    QVERIFY(form.isVisible());
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>Old</title>\n"));

    // The window stays usable: once the page may be written, a new run
    // succeeds; the failed run left no work file in its way.
    QCOMPARE(common::testing::FolderNames(), std::vector<std::string>{"a.htm"});
    SetReadOnly("a.htm", false);
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("1"));
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
  }

  // The count is shown whole, past 65,535 too.
  void countIsShownWhole() {
    TempFolder folder;
    ManyPagesForm form(disk_);
    form.show();
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.countEdit->text(), QStringLiteral("100000"));
  }

  // The run goes on beside the window: the button is disabled, the window
  // answers, the progress shows after half a second, the count at the end.
  void runLeavesTheWindowAnswering() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    WriteBytes("b.htm", "<title>Old</title>\n");
    WriteBytes("c.htm", "<title>Old</title>\n");
    HeldForm form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QVERIFY(form.running());
    QVERIFY(!form.agreeButton->isEnabled());
    QVERIFY(!form.progressBar->isVisible());
    QTRY_COMPARE(form.held.load(), 1);
    QTest::keyClicks(form.countEdit, QStringLiteral("typed"));
    QCOMPARE(form.countEdit->text(), QStringLiteral("typed"));
    QTRY_VERIFY(form.progressBar->isVisible());
    QTRY_COMPARE(form.progressBar->value(), 333);  // one page of three

    form.release = true;
    QTRY_VERIFY(!form.running());
    QCOMPARE(form.countEdit->text(), QStringLiteral("3"));
    QVERIFY(form.agreeButton->isEnabled());
    QVERIFY(!form.progressBar->isVisible());
    QCOMPARE(ReadBytes("c.htm"), std::string("<title>c</title>\r\n"));
  }

  // Esc closes the window as its close box does, also in the middle of a
  // run: the run stops after the page at hand, which is whole.
  void escapeClosesTheWindowAndStopsTheRun() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    WriteBytes("b.htm", "<title>Old</title>\n");
    WriteBytes("c.htm", "<title>Old</title>\n");
    HeldForm form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.agreeButton, Qt::LeftButton);
    QTRY_COMPARE(form.held.load(), 1);

    form.countEdit->setFocus();
    QTest::keyClick(form.countEdit, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.running());
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
    QCOMPARE(ReadBytes("b.htm"), std::string("<title>Old</title>\n"));
    QCOMPARE(ReadBytes("c.htm"), std::string("<title>Old</title>\n"));
    QCOMPARE(common::testing::FolderNames(), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
  }

  void escapeClosesTheWindow() {
    TitleWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!form.isVisible());
  }

  void ketThucClosesTheWindow() {
    TitleWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.endLabel, Qt::LeftButton);
    QVERIFY(!form.isVisible());
  }
};

QTEST_MAIN(TitleWindowTest)
#include "title_window_test.moc"
