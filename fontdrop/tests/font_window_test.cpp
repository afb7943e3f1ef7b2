/*
 * Drives the real window with simulated clicks and keys, and checks which controls show, what
 * lands in the font folder and what a message box says. Tests give the window a font folder inside
 * a temporary folder, and the relative file names they use refer to that same place. The two
 * helpers describe the window's two states, the offer and the restart request, and the tests
 * differ in how they move between them or fail to.
 */
#include <QtTest>

#include "font_window.h"
#include "common/real_disk.h"
#include "form_setup.h"
#include "layout_check.h"
#include "modal_catcher.h"
#include "test_support.h"

using namespace common::testing;
using common::testing::ModalCatcher;

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills the table of
// rows for the slot it is named after, which then runs once a row and reads it with QFETCH.
class FontdropWindowTest : public QObject {
  Q_OBJECT

  // The window's disk, as the program's start gives it.
  common::RealDisk disk_;

 private:
  // A QVERIFY that fails returns from this helper alone: the failure is recorded, but the calling
  // test goes on with its next line.
  static void CheckOffer(FontWindow& form) {
    QVERIFY(form.setupHintLabel->isVisible());
    QVERIFY(form.cancelHintLabel->isVisible());
    QVERIFY(!form.restartLabel->isVisible());
    QVERIFY(form.setupButton->isVisible());
    QVERIFY(form.cancelButton->isVisible());
    QVERIFY(!form.okButton->isVisible());
  }
  // The two hints stay visible after the setup; the restart text joins them, and OK takes the
  // place of the other two buttons.
  static void CheckDone(FontWindow& form) {
    QVERIFY(form.isVisible());
    QVERIFY(form.setupHintLabel->isVisible());
    QVERIFY(form.cancelHintLabel->isVisible());
    QVERIFY(form.restartLabel->isVisible());
    QVERIFY(!form.setupButton->isVisible());
    QVERIFY(!form.cancelButton->isVisible());
    QVERIFY(form.okButton->isVisible());
  }

 private slots:
  void offerStateAtStart() {
    TempFolder folder;
    FontWindow form(disk_, folder.path() + "/fonts/");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.windowTitle(), QStringLiteral("Adresko_Setup"));
    QCOMPARE(form.setupHintLabel->text(), QStringLiteral("Click the button Setup to Install the Sofftware"));
    QCOMPARE(form.cancelHintLabel->text(), QStringLiteral("Click the button Calcel to exit without installation"));
    QCOMPARE(form.restartLabel->text(), QStringLiteral("You must restart the Computer to the Software takes effect"));
    QCOMPARE(form.setupButton->text(), QStringLiteral("Setup"));
    QCOMPARE(form.cancelButton->text(), QStringLiteral("Cancel"));
    QCOMPARE(form.okButton->text(), QStringLiteral("OK"));
    // The layout, drawn at 120 pixels per inch, scaled to the screen.
    const double scale = common::FormScale(&form);
    // The rectangles are the numbers the window's constructor uses, in design pixels, so a control
    // moved there has to be moved here too.
    QVERIFY(AtLayoutPlace(form.setupButton, QRect(992, 200, 160, 41), scale));
    QVERIFY(AtLayoutPlace(form.restartLabel, QRect(143, 368, 835, 37), scale));
    QCOMPARE(form.setupButton->font().pixelSize(), ScaledPixelSize(32, scale));
    QVERIFY(!form.windowIcon().pixmap(32).isNull());
    QCOMPARE(form.focusWidget(), form.setupButton);
    // Tab must lead from Setup straight to Cancel, with no other widget in between.
    QCOMPARE(form.setupButton->nextInFocusChain(), form.cancelButton);
    CheckOffer(form);
  }

  void setupCases_data() {
    QTest::addColumn<bool>("sourcePresent");
    QTest::addColumn<bool>("targetPresent");
    QTest::newRow("source present, no target") << true << false;
    QTest::newRow("target exists") << true << true;
  }

  void setupCases() {
    QFETCH(bool, sourcePresent);
    QFETCH(bool, targetPresent);
    TempFolder folder;
    // The explicit length is needed because the data starts with a zero byte, at which a plain C
    // string would end.
    const QByteArray font("\x00\x01\x02\x1a\r\nfont bytes", 15);
    if (sourcePresent) WriteBytes("VNARIAL.TTF", std::string(font.constData(), font.size()));
    if (targetPresent) {
      MakeFolder("fonts");
      WriteBytes("fonts/VNARIAL.TTF", "the installed one");
    }
    FontWindow form(disk_, folder.path() + "/fonts/");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // No fake refresh is set here, so the click runs the real one on the temporary folder. Its
    // result is ignored by the window, so the test passes with or without fc-cache on the machine.
    QTest::mouseClick(form.setupButton, Qt::LeftButton);

    CheckDone(form);
    if (targetPresent) {
      QCOMPARE(ReadBytes("fonts/VNARIAL.TTF"), std::string("the installed one"));
    } else {
      QCOMPARE(QByteArray::fromStdString(ReadBytes("fonts/VNARIAL.TTF")), font);
    }
  }

  // "Setup" refreshes the font cache of the font folder, once the font is
  // there; a refresh that fails (fc-cache missing or failing) only delays
  // the font until the restart the window asks for: no message, the window
  // goes on as after a good refresh.
  void fontCacheRefreshOfTheFolder_data() {
    QTest::addColumn<bool>("refreshed");
    QTest::newRow("refreshed") << true;
    QTest::newRow("refresh failed") << false;
  }

  void fontCacheRefreshOfTheFolder() {
    QFETCH(bool, refreshed);
    TempFolder folder;
    WriteBytes("VNARIAL.TTF", "font");
    const std::string fonts = folder.path() + "/fonts/";
    FontWindow form(disk_, fonts);
    std::vector<std::string> asked;
    bool fontThere = false;
    // The fake notes the folder it is asked for and looks for the font at that very moment. That
    // proves the order: had the window refreshed before copying, fontThere would stay false.
    form.SetFontCacheRefresh([&](const std::string& folderName) {
      asked.push_back(folderName);
      fontThere = common::testing::FileExists("fonts/VNARIAL.TTF");
      return refreshed;
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher catcher;
    QTest::mouseClick(form.setupButton, Qt::LeftButton);
    QCOMPARE(asked, std::vector<std::string>{fonts});
    QVERIFY(fontThere);
    CheckDone(form);
    // A message box could come up a little after the click, so the event loop gets 50 ms to show
    // one before its absence is checked.
    QTest::qWait(50);
    QVERIFY(!catcher.box().seen);
  }

  // A font that can't be installed is reported, and the window keeps its
  // offer so that the user may try again.
  void failureIsShownAndTheOfferStays_data() {
    QTest::addColumn<bool>("sourcePresent");
    QTest::addColumn<QString>("message");
    // The first row fails at the look at the source file, the second at making the font folder,
    // since one part of its path is a plain file. The two causes give different messages.
    QTest::newRow("no source") << false << QStringLiteral("File not found.");
    QTest::newRow("folder blocked by a file") << true << QStringLiteral("Invalid filename.");
  }

  void failureIsShownAndTheOfferStays() {
    QFETCH(bool, sourcePresent);
    QFETCH(QString, message);
    TempFolder folder;
    if (sourcePresent) WriteBytes("VNARIAL.TTF", "font");
    WriteBytes("blocker", "a file where the font folder should be");
    // Without a source the folder is one that could be made, so the missing font is the sole cause
    // of that failure.
    FontWindow form(disk_, sourcePresent ? folder.path() + "/blocker/fonts/" : folder.path() + "/fonts/");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher catcher;
    QTest::mouseClick(form.setupButton, Qt::LeftButton);
    // The box may appear after the click has returned, so the test waits up to five seconds for
    // it.
    QVERIFY(QTest::qWaitFor([&] { return catcher.box().seen; }, 5000));
    QCOMPARE(catcher.box().text, message);
    QVERIFY(form.isVisible());
    CheckOffer(form);
    // Nothing new may be left behind. In the row without a source there is no "fonts" folder
    // either, because InstallFont checks the source before it makes the folder.
    QCOMPARE(FolderNames(), sourcePresent ? (std::vector<std::string>{"VNARIAL.TTF", "blocker"})
                                          : std::vector<std::string>{"blocker"});
  }

  void cancelClosesWithoutCopying() {
    TempFolder folder;
    WriteBytes("VNARIAL.TTF", "font");
    FontWindow form(disk_, folder.path() + "/fonts/");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.cancelButton, Qt::LeftButton);
    QVERIFY(!form.isVisible());
    QVERIFY(!FileExists("fonts/VNARIAL.TTF"));
  }

  // Enter presses the button with the focus, which is "Setup" at the start;
  // Esc presses "Cancel".
  void keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("setUp");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
  }

  void keys() {
    QFETCH(int, key);
    QFETCH(bool, setUp);
    TempFolder folder;
    WriteBytes("VNARIAL.TTF", "font");
    FontWindow form(disk_, folder.path() + "/fonts/");
    form.show();
    // Being exposed is not enough here: the key goes to the application's focus widget, and there
    // is none until the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    if (setUp) {
      CheckDone(form);
    } else {
      QVERIFY(!form.isVisible());
    }
  }

  void okClosesAfterSetup() {
    TempFolder folder;
    WriteBytes("VNARIAL.TTF", "font");
    FontWindow form(disk_, folder.path() + "/fonts/");
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.setupButton, Qt::LeftButton);
    // OK is hidden until the setup has succeeded, so the Setup click has to come first.
    QTest::mouseClick(form.okButton, Qt::LeftButton);
    QVERIFY(!form.isVisible());
  }
};

// Supplies a main that creates the application and runs the class. The moc file is included below
// because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(FontdropWindowTest)
#include "font_window_test.moc"
