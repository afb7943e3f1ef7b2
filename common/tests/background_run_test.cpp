// The worker run of a window: its controls while it goes on, its end on the
// window's thread, and a stop that drops the end of the run it stopped.
#include <QPushButton>
#include <QtTest>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "background_run.h"

namespace {

// A form with a button that a run disables and a bar that a long run shows.
struct Form {
  QWidget window;
  QPushButton* button = new QPushButton(QStringLiteral("Go"), &window);
  QProgressBar* bar = new QProgressBar(&window);
  common::BackgroundRun run{bar, {button}};

  Form() {
    bar->setRange(0, 1000);
    bar->hide();
    window.show();
  }
};

}  // namespace

class BackgroundRunTest : public QObject {
  Q_OBJECT

 private slots:
  // While the work goes on the button is disabled and, past half a second,
  // the bar shows the thousandths told; at the end both are as before and
  // the error the work raised comes back on the window's thread.
  void aLongRunShowsItsProgressAndEndsWithItsError() {
    Form form;
    std::atomic<bool> goOn{false};
    std::vector<std::exception_ptr> ends;
    form.run.Start(
        [&](const common::BackgroundRun::Progress& progress) {
          progress(1, 4);
          while (!goOn) QThread::msleep(5);
          throw std::runtime_error("disk full");
        },
        [&](const std::exception_ptr& error) {
          QCOMPARE(QThread::currentThread(), form.window.thread());
          ends.push_back(error);
        });
    QVERIFY(form.run.running());
    QVERIFY(!form.button->isEnabled());
    QVERIFY(!form.bar->isVisible());
    QTRY_VERIFY(form.bar->isVisible());
    QTRY_COMPARE(form.bar->value(), 250);
    goOn = true;
    QTRY_VERIFY(!form.run.running());
    QVERIFY(form.button->isEnabled());
    QVERIFY(!form.bar->isVisible());
    QCOMPARE(ends.size(), std::size_t{1});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, std::rethrow_exception(ends.front()));
  }

  // A stop ends the work at its next report of progress, and its end is
  // never reported: not even to a run started before that end arrives,
  // which gets its own end alone.
  void aStoppedRunsEndIsDroppedAndTheNextRunGetsItsOwn() {
    Form form;
    std::atomic<int> reports{0};
    std::vector<int> ends;
    form.run.Start(
        [&](const common::BackgroundRun::Progress& progress) {
          for (;;) {
            progress(0, 1);
            ++reports;
            QThread::msleep(1);
          }
        },
        [&](const std::exception_ptr&) { ends.push_back(1); });
    QTRY_VERIFY(reports > 0);
    form.run.Stop();
    QVERIFY(!form.run.running());
    QVERIFY(form.button->isEnabled());

    form.run.Start([](const common::BackgroundRun::Progress& progress) { progress(1, 1); },
                   [&](const std::exception_ptr& error) { ends.push_back(error ? -2 : 2); });
    QTRY_VERIFY(!form.run.running());
    QTest::qWait(50);
    QCOMPARE(ends, std::vector<int>{2});
  }
};

QTEST_MAIN(BackgroundRunTest)
#include "background_run_test.moc"
