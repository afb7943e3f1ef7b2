// The window: its controls, a run by click, a failed run, "Ket thuc".
#include <QtTest>
#include <atomic>
#include <cstdio>

#include "form1.h"
#include "form_setup.h"
#include "layout_check.h"
#include "modal_catcher.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The real disk of these tests, as a program has one.
common::RealDisk testDisk;

}  // namespace

using common::testing::ReadBytes;
using common::testing::SetReadOnly;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// A window whose run waits after each page until the test lets it go on.
class HeldForm : public TForm1 {
 public:
  using TForm1::TForm1;
  std::atomic<int> held{0};
  std::atomic<bool> release{false};

 protected:
  titlemend::PageCount RunPages(const titlemend::PageProgress& progress) override {
    return TForm1::RunPages([&](std::size_t done, std::size_t listed) {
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

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void controlsAsDesigned() {
    TForm1 form(testDisk);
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
        {form.Label1, QRect(88, 56, 695, 25),
         "Neu web page chua co tieu de thi them vao, neu co thi chinh cho khop voi ten file"},
        {form.Button1, QRect(352, 112, 129, 25), "Dong y"},
        {form.Label2, QRect(88, 168, 136, 25), "So files da xu ly"},
        {form.Edit1, QRect(240, 168, 89, 33), ""},
        {form.Label3, QRect(384, 168, 72, 25), "Ket thuc"},
    };
    for (const Control& c : controls) {
      QVERIFY(common::testing::AtLayoutPlace(c.widget, c.geometry, scale));
      QCOMPARE(c.widget->font().family(), QStringLiteral("MS Sans Serif"));
      // A caption's font may be smaller, so that its text fits.
      const int pixelSize = common::testing::ScaledPixelSize(20, scale);
      QVERIFY(c.widget->font().pixelSize() <= pixelSize && c.widget->font().pixelSize() >= pixelSize / 2);
      QCOMPARE(c.widget->property("text").toString(), c.text);
    }
    QCOMPARE(form.Label3->alignment(), Qt::AlignCenter);

    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(form.Button1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    QTest::keyClick(form.Edit1, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Button1);
  }

  void clickFixesThePagesAndShowsTheCount() {
    TempFolder folder;
    WriteBytes("a.htm", "<head><title>Old</title></head>\n<body>\n");
    WriteBytes("b.2024.htm", "<title>\nOld\n</title>\n");
    TForm1 form(testDisk);
    form.show();
    form.Edit1->setText(QStringLiteral("typed"));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("2"));
    QVERIFY(!form.running());
    QCOMPARE(ReadBytes("a.htm"), std::string("<head><title>a</title></head>\r\n<body>\r\n"));
    QCOMPARE(ReadBytes("b.2024.htm"), std::string("<title>b</title>\r\nOld\r\n"));

    form.Edit1->clear();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("2"));
  }

  void enterRunsDongY() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("1"));
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
  }

  void emptyFolderShowsZero() {
    TempFolder folder;
    TForm1 form(testDisk);
    form.show();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("0"));
  }

  void failureShowsTheErrorAndKeepsTheCount() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    SetReadOnly("a.htm", true);
    TForm1 form(testDisk);
    form.show();
    form.Edit1->setText(QStringLiteral("7"));

    common::testing::ModalCatcher catcher;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_VERIFY(catcher.box().seen);
    QTRY_VERIFY(!form.running());
    // The caption is the program file's name up to its first dot.
    QCOMPARE(catcher.box().title, QStringLiteral("titlemend"));
    QCOMPARE(catcher.box().text, QStringLiteral("File access denied."));
    QCOMPARE(catcher.box().icon, QMessageBox::Critical);
    QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(form.Edit1->text(), QStringLiteral("7"));
    QVERIFY(form.isVisible());
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>Old</title>\n"));

    // The window stays usable: once the page may be written, a new run
    // succeeds; the failed run left no work file in its way.
    QCOMPARE(common::testing::FolderNames(), std::vector<std::string>{"a.htm"});
    SetReadOnly("a.htm", false);
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.Edit1->text(), QStringLiteral("1"));
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
  }

  // The run goes on beside the window: the button is disabled, the window
  // answers, the progress shows after half a second, the count at the end.
  void runLeavesTheWindowAnswering() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    WriteBytes("b.htm", "<title>Old</title>\n");
    WriteBytes("c.htm", "<title>Old</title>\n");
    HeldForm form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(form.running());
    QVERIFY(!form.Button1->isEnabled());
    QVERIFY(!form.ProgressBar1->isVisible());
    QTRY_COMPARE(form.held.load(), 1);
    QTest::keyClicks(form.Edit1, QStringLiteral("typed"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("typed"));
    QTRY_VERIFY(form.ProgressBar1->isVisible());
    QTRY_COMPARE(form.ProgressBar1->value(), 333);  // one page of three

    form.release = true;
    QTRY_VERIFY(!form.running());
    QCOMPARE(form.Edit1->text(), QStringLiteral("3"));
    QVERIFY(form.Button1->isEnabled());
    QVERIFY(!form.ProgressBar1->isVisible());
    QCOMPARE(ReadBytes("c.htm"), std::string("<title>c</title>\r\n"));
  }

  // Esc closes the window as its close box does, also in the middle of a
  // run: the run stops after the page at hand, which is whole.
  void escapeClosesTheWindowAndStopsTheRun() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    WriteBytes("b.htm", "<title>Old</title>\n");
    WriteBytes("c.htm", "<title>Old</title>\n");
    HeldForm form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QTRY_COMPARE(form.held.load(), 1);

    form.Edit1->setFocus();
    QTest::keyClick(form.Edit1, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.running());
    QCOMPARE(ReadBytes("a.htm"), std::string("<title>a</title>\r\n"));
    QCOMPARE(ReadBytes("b.htm"), std::string("<title>Old</title>\n"));
    QCOMPARE(ReadBytes("c.htm"), std::string("<title>Old</title>\n"));
    QCOMPARE(common::testing::FolderNames(), (std::vector<std::string>{"a.htm", "b.htm", "c.htm"}));
  }

  void escapeClosesTheWindow() {
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!form.isVisible());
  }

  void ketThucClosesTheWindow() {
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.Label3, Qt::LeftButton);
    QVERIFY(!form.isVisible());
  }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"

