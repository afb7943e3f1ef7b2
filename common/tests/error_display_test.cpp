/*
 * Raises errors in real Qt windows and checks the message box that comes up: its title, text,
 * icon, buttons and width. Raiser throws from inside a click handler and RaisingObject from inside
 * event(), the two ways by which an exception reaches the display here; two tests also call the
 * box functions directly. A ModalCatcher is made before the box opens, and its box() is read
 * afterwards for what it recorded. main() runs the tests under a GuardedApplication, and the test
 * of the event handler depends on that.
 */
#include <QDir>
#include <QFontMetrics>
#include <QPushButton>
#include <QtTest>

#include "common/io_error.h"
#include "error_display.h"
#include "modal_catcher.h"

using common::testing::ModalCatcher;

namespace {

// A button whose click raises, connected the way the programs connect theirs.
class Raiser : public QWidget {
 public:
  // Stores `raise` without running it: it runs at each click, so one window can raise repeatedly.
  // The button has this widget as its Qt parent and is deleted with it.
  explicit Raiser(std::function<void()> raise) : raise_(std::move(raise)) {
    button = new QPushButton(QStringLiteral("Go"), this);
    common::ConnectClick(button, this, &Raiser::Click);
  }
  // Counts before raising, because the throw skips whatever follows raise_(). That way a click
  // that ends in an error is still counted.
  void Click() {
    ++clicks;
    raise_();
  }
  QPushButton* button;
  int clicks = 0;

 private:
  std::function<void()> raise_;
};

// An object whose event handler raises: the application object catches it.
class RaisingObject : public QObject {
 public:
  // Throws only for QEvent::User, which the test sends itself; other events take QObject's normal
  // path, so nothing else can set off the error.
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw common::IoError(common::kAccessDenied);
    return QObject::event(e);
  }
};

}  // namespace

// Qt Test runs the private slots as tests. A slot with the suffix _data fills the table for the
// slot of the same name, which then runs once per row.
class ErrorDisplayTest : public QObject {
  Q_OBJECT

 private slots:
  void theTitleComesFromTheProgramFile() {
    // This test program is "common.window_tests": up to the first dot.
    QCOMPARE(common::ProgramTitleQt(), QStringLiteral("common"));
  }

  // The lambda in the test turns `kind` into a throw: 0 and 1 are I/O errors, and 2 is a failed
  // conversion.
  void aRaisedErrorIsShownAndTheWindowStaysUsable_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("file not found") << 0 << QStringLiteral("File not found.");
    QTest::newRow("code 183") << 1 << QStringLiteral("I/O error 183.");
    QTest::newRow("conversion") << 2 << QStringLiteral("'abc' is not a valid integer value.");
  }

  void aRaisedErrorIsShownAndTheWindowStaysUsable() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    // Kind 2 passes both ifs and reaches StrToInt, which raises the conversion error itself, so
    // that row checks a message made outside IoError.
    Raiser window([kind] {
      if (kind == 0) throw common::IoError(common::kFileNotFound);
      if (kind == 1) throw common::IoError(common::kAlreadyExists);
      common::StrToInt("abc");
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The second round proves that the first error left the button and its connection working:
    // `clicks` must be 1, then 2. A new catcher in each round keeps the box of round 1 from
    // passing for that of round 2.
    for (int round = 1; round <= 2; ++round) {
      ModalCatcher catcher;
      QTest::mouseClick(window.button, Qt::LeftButton);
      QVERIFY(catcher.box().seen);
      QCOMPARE(catcher.box().title, QStringLiteral("common"));
      QCOMPARE(catcher.box().text, text);
      QCOMPARE(catcher.box().icon, QMessageBox::Critical);
      QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
      QCOMPARE(window.clicks, round);
      QVERIFY(window.isVisible());
    }
  }

  // Below the message, unchanged, the box names the file and says what to do.
  void anIoErrorNamesItsFileAndWhatToDo_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("informative");
    // The hints for code 2 name the working folder, so it must not change between the filling of
    // the table and the run of its rows.
    const QString here = QDir::currentPath();
    // The code is cast to int because Qt Test checks that a value's type is the one its column was
    // declared with.
    QTest::newRow("183, an earlier album")
        << int(common::kAlreadyExists) << QStringLiteral("Album") << QStringLiteral("I/O error 183.")
        << QStringLiteral("\"Album\" already holds folders from an earlier packaging \u2014 move or rename it, "
                          "then click \"Ket thuc\" again.");
    // This row and the next have the same code but expect different advice, so the file's name
    // decides between them. One arg() fills both places marked %1.
    QTest::newRow("2, no font") << int(common::kFileNotFound) << QStringLiteral("VNARIAL.TTF")
                                << QStringLiteral("File not found.")
                                << QStringLiteral("\"VNARIAL.TTF\" is not in the folder \"%1\": put VNARIAL.TTF into "
                                                  "the folder \"%1\", then click again.")
                                       .arg(here);
    QTest::newRow("2, a page") << int(common::kFileNotFound) << QStringLiteral("a.htm")
                               << QStringLiteral("File not found.")
                               << QStringLiteral("Missing: \"a.htm\" in the folder \"%1\". Put it back, then click "
                                                 "again.")
                                      .arg(here);
    QTest::newRow("3") << int(common::kPathNotFound) << QStringLiteral("images/x.html")
                       << QStringLiteral("Invalid filename.")
                       << QStringLiteral("The path of \"images/x.html\" is invalid: a folder on the way is missing, a "
                                         "name is too long or links loop. Check the folders, then click again.");
    QTest::newRow("5") << int(common::kAccessDenied) << QStringLiteral("dir.htm")
                       << QStringLiteral("File access denied.")
                       << QStringLiteral("No access to \"dir.htm\": it is read-only, not a plain file, or in a "
                                         "folder you may not write. Fix its permissions (chmod u+w) or remove the odd "
                                         "entry, then click again.");
    QTest::newRow("32") << int(common::kSharingViolation) << QStringLiteral("MAIL.TXT")
                        << QStringLiteral("I/O error 32.")
                        << QStringLiteral("Busy: \"MAIL.TXT\", held open by this or another program. Close what "
                                          "holds it, then click again.");
    QTest::newRow("disk full") << int(common::kDiskFull) << QStringLiteral("MAIL.lst")
                               << QStringLiteral("Disk full.")
                               << QStringLiteral("The disk (or your quota) filled up while writing \"MAIL.lst\". Free "
                                                 "some space, then click again.");
    // With an empty name the sentence has to say "the file", without a pair of empty quotes.
    QTest::newRow("no file known") << int(common::kAccessDenied) << QString() << QStringLiteral("File access denied.")
                                   << QStringLiteral("No access to the file: it is read-only, not a plain file, or in "
                                                     "a folder you may not write. Fix its permissions (chmod u+w) or "
                                                     "remove the odd entry, then click again.");
  }

  void anIoErrorNamesItsFileAndWhatToDo() {
    QFETCH(int, code);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, informative);
    // The throw carries just the code and the file name, so both the message and the advice must
    // be worked out from these two.
    Raiser window([code, file] { throw common::IoError(code, file.toStdString()); });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ModalCatcher catcher;
    QTest::mouseClick(window.button, Qt::LeftButton);
    QVERIFY(catcher.box().seen);
    QCOMPARE(catcher.box().text, text);
    QCOMPARE(catcher.box().informative, informative);
    QCOMPARE(catcher.box().icon, QMessageBox::Critical);
  }

  void anErrorOtherThanIoHasNoInformativeText() {
    Raiser window([] { common::StrToInt("abc"); });
    window.show();
    ModalCatcher catcher;
    QTest::mouseClick(window.button, Qt::LeftButton);
    QVERIFY(catcher.box().seen);
    // A null QString equals an empty one, so the check holds for either.
    QCOMPARE(catcher.box().informative, QString());
  }

  void thePlainBoxShowsItsTextUnchanged() {
    ModalCatcher catcher;
    // Nothing is thrown here. The plain box shares its title and OK button with the error box but
    // must have no icon.
    common::ShowPlainMessage(QStringLiteral("Loi vao/ra tep. Chuong trinh ket thuc. OK!"));
    QVERIFY(catcher.box().seen);
    QCOMPARE(catcher.box().title, QStringLiteral("common"));
    QCOMPARE(catcher.box().text, QStringLiteral("Loi vao/ra tep. Chuong trinh ket thuc. OK!"));
    QCOMPARE(catcher.box().icon, QMessageBox::NoIcon);
    QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
  }

  // A box as narrow as a short text would cut its caption in the title bar.
  void aBoxIsWideEnoughForItsCaption() {
    // The bold title bar font gives the width the caption needs. The text "x" is too short to make
    // the box that wide by itself.
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int caption = QFontMetrics(titleFont).horizontalAdvance(QStringLiteral("common"));
    {
      // The block ends the first catcher before the second is made, so each records its own box.
      ModalCatcher catcher;
      common::ShowPlainMessage(QStringLiteral("x"));
      QVERIFY(catcher.box().width >= caption + 100);
    }
    ModalCatcher catcher;
    common::ShowErrorBox("x");
    QVERIFY(catcher.box().width >= caption + 100);
  }

  void whatEscapesAnEventHandlerReachesTheDisplay() {
    RaisingObject object;
    ModalCatcher catcher;
    // sendEvent delivers at once and doesn't take ownership, so the event can live on the stack
    // and the box has been seen when the call returns.
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    QVERIFY(catcher.box().seen);
    QCOMPARE(catcher.box().text, QStringLiteral("File access denied."));
  }
};

int main(int argc, char** argv) {
  // The application object must exist before the tests create widgets or ask for fonts.
  common::GuardedApplication app(argc, argv);
  ErrorDisplayTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "error_display_test.moc"
