/*
 * Drives a TForm1 window with simulated clicks and keys and checks what it shows and which files
 * it leaves. Button1 writes the album's pages, and Button2 packages them into the folder Album and
 * closes the window. A run goes on after the click that starts it, so the tests wait until
 * running() turns false or until a ModalCatcher, set up before the click, has seen a message box.
 * File paths are relative, so tests that touch files first enter a folder of their own. Each test
 * makes a new form; the disk object is shared.
 */
#include "form1.h"

#include <QApplication>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>
#include <filesystem>

#include <sys/stat.h>

#include "album_run.h"
#include "modal_catcher.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The real disk of these tests, as a program has one.
common::RealDisk testDisk;

}  // namespace

namespace {

using common::testing::ModalCatcher;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// Returns one line of a file without its CR LF, counted from 0. It steps over one line end for
// each line before the wanted one, so the file must really have that many lines.
std::string Line(const std::string& file, std::size_t index) {
  const std::string text = ReadBytes(file);
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.find("\r\n", start) - start);
}

// Clicks `button` and waits until the run it started has ended.
bool ClickAndWait(TForm1& form, QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  // Gives up with false after 20 seconds. It also returns true at once if the click started no
  // run, so callers check the status field or the files afterwards. Runs expected to raise a
  // message box use a ModalCatcher instead.
  return QTest::qWaitFor([&] { return !form.running(); }, 20000);
}

}  // namespace

// Qt Test runs each private slot below as one test, so a helper placed there would be run as a
// test too.
class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  // Checks the form as its constructor leaves it, before it is ever shown.
  void defaults() {
    TForm1 form(testDisk);
    QCOMPARE(form.windowTitle(), QStringLiteral("Fix the Pictaura"));
    QVERIFY(form.windowState() & Qt::WindowMaximized);
    QCOMPARE(form.Edit4->text(), QStringLiteral("ALBUM ANH"));
    QCOMPARE(form.Edit5->text(), QStringLiteral("Kelvaro"));
    QCOMPARE(form.Edit2->text(), QStringLiteral("http://www.kelvaro.example.com"));
    QCOMPARE(form.Edit3->text(), QStringLiteral("http://www.kelvaro.example.com/Album_Glimcast.htm"));
    QCOMPARE(form.Edit6->text(), QStringLiteral("http://www.kelvaro.example.com/Videos_Glimcast.htm"));
    for (QLineEdit* empty : {form.Edit1, form.Edit7, form.Edit8, form.Edit9}) QVERIFY(empty->text().isEmpty());
    QVERIFY(form.RadioButton2->isChecked());
    QVERIFY(!form.RadioButton1->isChecked() && !form.RadioButton3->isChecked() && !form.RadioButton4->isChecked());
    // With RadioButton2 checked the choice is 2222, while its caption says 2000. Both are pinned
    // here, so a change to either shows up.
    QCOMPARE(form.SpeedChoice(), 2222);

    // Captions are compared exactly, so double and trailing blanks count.
    const std::pair<QWidget*, QString> captions[] = {
        {form.Label7, "Ban phai dien vao cac khung soan thao, neu khong chuong trinh se ngam dinh nhu dang hien ra!"},
        {form.Label4, "Tieu de cua Album = "},
        {form.Label5, "Nguon (Tac gia) =  "},
        {form.Label3, "Chon toc do cho sliide show "},
        {form.Label1, "Dia chi trang chu cua ban "},
        {form.Label2, "Dia chi trang Album anh cua ban"},
        {form.Label6, "Dia chi trang Album video cua ban"},
        {form.Label12, "Dia chi trang phu su dung Album (neu co)"},
        {form.Label10, "Dia chi trang Album anh cua ban"},
        {form.Label11, "Dia chi trang Album video cua ban"},
        {form.Label9, "Chuong trinh ho tro cac zang file  JPG, GIF, BMP va PNG: "},
        {form.Label8, "Lien lac: Kelvaro, 0912 345 678, email: kelvaro@example.com"},
        {form.RadioButton3, "Toc do nhanh: 1000 (ms/slide)"},
        {form.RadioButton2, "Toc do trung binh: 2000 (ms/slide)"},
        {form.RadioButton1, "Toc do cham: 3000 (ms/slide)"},
        {form.RadioButton4, "Toc do khac  (nhap so phan ngan giay) =  "},
        {form.Button1, "Luu ket qua"},
        {form.Button2, "Ket thuc"},
    };
    for (const auto& [control, caption] : captions) {
      // Labels and buttons share no base class with a text(), so each control is tried as a label
      // first and otherwise taken as a button. A control that is neither would be a null pointer
      // here, so keep other kinds out of the table.
      const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                          : qobject_cast<QAbstractButton*>(control)->text();
      QCOMPARE(text, caption);
    }

    // Each rectangle is left, top, width, height, relative to the control's parent.
    const std::pair<QWidget*, QRect> places[] = {
        {form.Edit4, {248, 24, 521, 28}},   {form.Edit5, {248, 56, 521, 28}},   {form.Edit7, {560, 152, 209, 28}},
        {form.Edit2, {248, 184, 521, 28}},  {form.Edit3, {248, 216, 521, 28}},  {form.Edit6, {248, 248, 521, 28}},
        {form.Edit8, {248, 320, 521, 28}},  {form.Edit9, {248, 352, 521, 28}},  {form.Edit1, {0, 416, 769, 28}},
        {form.RadioButton3, {248, 88, 313, 17}}, {form.RadioButton2, {248, 112, 321, 17}},
        {form.RadioButton1, {248, 136, 289, 17}}, {form.RadioButton4, {248, 160, 345, 17}},
        {form.Button1, {640, 384, 121, 33}}, {form.Button2, {640, 448, 121, 25}},
        {form.Label7, {0, 0, 769, 20}},     {form.Label8, {0, 448, 640, 20}},
    };
    for (const auto& [control, rect] : places) QCOMPARE(control->geometry(), rect);

    // 12 point at 96 pixels per inch: 16 pixels, smaller only where a caption needs it to fit.
    for (QWidget* control : form.findChildren<QWidget*>()) {
      // The loop visits all child widgets, not just those in the tables above, so a newly added
      // control has to follow the same font and colour rules. The 16 is 12 * 96 / 72.
      QCOMPARE(control->font().family(), QStringLiteral("MS Sans Serif"));
      if (qobject_cast<QLineEdit*>(control)) {
        QCOMPARE(control->font().pixelSize(), 16);
      } else {
        QVERIFY(control->font().pixelSize() <= 16 && control->font().pixelSize() >= 12);
      }
      QCOMPARE(control->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    }
    QVERIFY(!form.windowIcon().pixmap(32).isNull());
  }

  void editSevenIsActiveAtStart() {
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QApplication::setActiveWindow(&form);
    // The window system reports activation some time after the request, so the focus is polled for
    // rather than read once.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit7));
  }

  // Walks Qt's focus chain, which is a ring, and compares each stop with the list. The inner loop
  // steps over widgets that take no focus, such as labels, and stops at Button1 so that it can't
  // circle for ever.
  void tabOrder() {
    TForm1 form(testDisk);
    const QWidget* order[] = {form.Button1, form.Edit1, form.Button2, form.Edit4, form.Edit5,
                              form.RadioButton1, form.RadioButton2, form.RadioButton3, form.Edit2, form.Edit3,
                              form.Edit6, form.RadioButton4, form.Edit7, form.Edit8, form.Edit9};
    QWidget* w = form.Button1;
    for (const QWidget* next : order) {
      QCOMPARE(w, next);
      do {
        w = w->nextInFocusChain();
      } while (w != form.Button1 && w->focusPolicy() == Qt::NoFocus);
    }
    // After the fifteen listed stops the walk must be back at the start; a further focusable
    // widget after Edit9 would show up here.
    QCOMPARE(w, static_cast<QWidget*>(form.Button1));  // and round again
  }

  // Of the speed buttons only the checked one is a stop of the Tab key.
  void tabIntoTheSpeedsLandsOnTheCheckedOne() {
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // Three of the speeds sit between Edit5 and Edit2 in the chain, the fourth between Edit6 and
    // Edit7. With RadioButton2 checked, Tab from Edit5 stops on it once and then goes on to Edit2.
    form.Edit5->setFocus();
    QTest::keyClick(form.Edit5, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.RadioButton2));
    QTest::keyClick(form.RadioButton2, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit2));

    // Now the checked speed is in the other place: Tab from Edit6 finds it, and Tab from Edit5
    // passes over the three unchecked ones straight to Edit2.
    QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
    form.Edit6->setFocus();
    QTest::keyClick(form.Edit6, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.RadioButton4));
    form.Edit5->setFocus();
    QTest::keyClick(form.Edit5, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.Edit2));
  }

  // Enter belongs to the fields: it starts no run.
  void enterInAFieldWritesNothing() {
    TempFolder folder;
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Edit7, Qt::Key_Return);
    QVERIFY(form.isVisible());
    QVERIFY(!form.running());
    // A finished run puts its reminder into Edit1, so an empty field is a further sign that none
    // took place.
    QVERIFY(form.Edit1->text().isEmpty());
    QVERIFY(!common::testing::FileExists("index.html"));
  }

  // Esc closes the window as its close box does: nothing is written or packaged.
  void escapeClosesTheWindowWithoutPackaging() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    WriteBytes("images/a.jpg", "a");
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.Edit7, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.running());
    // Comparing the whole listing, rather than asking for single files, also rules out pages,
    // button images or an Album folder nobody thought to name.
    QCOMPARE(common::testing::FolderNames(), (std::vector<std::string>{"images"}));
    QCOMPARE(common::testing::FolderNames("images"), (std::vector<std::string>{"a.jpg"}));
  }

  void radioGroup() {
    TForm1 form(testDisk);
    form.show();
    QRadioButton* radios[] = {form.RadioButton1, form.RadioButton2, form.RadioButton3, form.RadioButton4};
    // RadioButton2 is checked at the start, so this order makes each click a real change. It also
    // ends on RadioButton2 again, which the check of 2222 below relies on.
    for (QRadioButton* clicked : {form.RadioButton4, form.RadioButton3, form.RadioButton1, form.RadioButton2}) {
      QTest::mouseClick(clicked, Qt::LeftButton);
      for (QRadioButton* radio : radios) QCOMPARE(radio->isChecked(), radio == clicked);
    }
    // Typing into Edit7 does not pick the fourth speed.
    QTest::keyClicks(form.Edit7, "1500");
    QVERIFY(form.RadioButton2->isChecked());
    QCOMPARE(form.SpeedChoice(), 2222);
    QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
    // The text typed earlier was kept in Edit7; it counts from the moment the fourth button is
    // checked.
    QCOMPARE(form.SpeedChoice(), 1500);
  }

  // Plays a full session in one folder: the main pages, then the secondary pages, then packaging.
  // Each stage builds on the files of the one before.
  void wholeRunByClicks() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("thumbs");
    common::testing::MakeFolder("restools");
    WriteBytes("images/a.jpg", "a");
    WriteBytes("images/b.gif", "b");
    // The one-byte files above are no real pictures, so their thumbnails are laid ready. Without
    // them the run would end with a note box, which nothing here catches.
    WriteBytes("thumbs/a.jpg", "ta");
    WriteBytes("thumbs/b.jpg", "tb");
    WriteBytes("restools/home.gif", "h");
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
    form.Edit7->clear();
    // The leading blank is deliberate: the page must still get 1500 without it.
    QTest::keyClicks(form.Edit7, " 1500");
    QVERIFY(ClickAndWait(form, form.Button1));
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kMainReminder));
    QCOMPARE(Line("slideshow.html", 26), std::string("var slidespeed=1500"));
    QVERIFY(common::testing::FileExists("images/b.html"));
    // Edit8 and Edit9 are still empty, and so the run wrote the main pages alone.
    QVERIFY(!common::testing::FileExists("index_2.html"));

    form.Edit4->setText(QStringLiteral("Đà Lạt"));
    // A single blank in Edit8 is enough to make the next run write the secondary pages.
    QTest::keyClicks(form.Edit8, " ");
    QVERIFY(ClickAndWait(form, form.Button1));
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kSecondaryReminder));
    QCOMPARE(Line("index_2.html", 10), std::string("<font style=\"font-size: 18pt\" color=\"#FF0000\"><b>Đà Lạt</b></font>"));
    // The first 12 characters are the whole opening link tag. The blank from Edit8 must reach the
    // page as it is, neither trimmed nor taken for empty.
    QCOMPARE(Line("index_2.html", 16).substr(0, 12), std::string("<a href=\" \">"));

    QVERIFY(ClickAndWait(form, form.Button2));
    QVERIFY(!form.isVisible());
    // The picture is expected twice, in Album itself and in Album/images. The button image must be
    // in the package and also still in the working folder, since restools is copied.
    for (const char* path : {"Album/index.html", "Album/slideshow.html", "Album/index_2.html", "Album/slideshow_2.html",
                             "Album/a.jpg", "Album/images/a.jpg", "Album/images/a.html", "Album/images/b.html",
                             "Album/thumbs/b.jpg", "Album/restools/home.gif", "restools/home.gif"}) {
      QVERIFY2(common::testing::FileExists(path), path);
    }
    // Unlike restools, the images folder is gone from the working folder after packaging.
    QVERIFY(!common::testing::FileExists("images"));
  }

  // Pictures that get no thumbnail are named in a plain note after the run,
  // which ends well; the missing button images are written.
  void picturesWithoutThumbnailAreNamed() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    // Two ways to fail: a file whose content is no picture, and an empty one. The picture made
    // below is the single good one, so the note must leave it out.
    WriteBytes("images/broken.jpg", "no picture");
    WriteBytes("images/empty.png", "");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(QStringLiteral("images/fine.png")));
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher catcher;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return catcher.box().seen; }, 5000));
    QCOMPARE(catcher.box().text,
             QStringLiteral("Khong lam duoc anh nho (thumbs) cho cac anh sau:\nbroken.jpg\nempty.png"));
    // No icon sets this note apart from the error boxes, which carry the critical one.
    QCOMPARE(catcher.box().icon, QMessageBox::NoIcon);
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kMainReminder));
    // The width becomes 159 and the height follows in proportion: 48 * 159 / 64 = 119.25, cut to
    // 119. Small pictures are thus enlarged as well.
    QCOMPARE(QImage(QStringLiteral("thumbs/fine.png")).size(), QSize(159, 119));
    QVERIFY(common::testing::FileExists("restools/home.gif"));
    QVERIFY(common::testing::FileExists("index.html"));
  }

  // The demo album check (demo/test_demo_album.sh) names a ready working
  // folder; the window writes the album there and packages it, by clicks.
  void packagesTheDemoFolder() {
    const QByteArray folder = qgetenv("ALBUMSMITH_DEMO_DIR");
    // An unset variable reads as empty, so an ordinary run of the tests skips this one.
    if (folder.isEmpty()) QSKIP("run by demo/test_demo_album.sh with ALBUMSMITH_DEMO_DIR set");
    const auto previous = std::filesystem::current_path();
    // The form works in the current folder, so the test moves there before making the form and
    // goes back at the end for the tests that follow.
    std::filesystem::current_path(folder.toStdString());
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(ClickAndWait(form, form.Button1));
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kMainReminder));
    QVERIFY(ClickAndWait(form, form.Button2));
    QVERIFY(!form.isVisible());
    QVERIFY(common::testing::FileExists("Album/index.html"));
    std::filesystem::current_path(previous);
  }

  // Every failure shows the error box and leaves the window open and usable.
  void errorBoxes() {
    TempFolder folder;
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Each click gets a new catcher, so a box from an earlier step can't pass for the present one.
    // The outcome of the wait is dropped on purpose: if no box came within five seconds, the
    // returned record has seen as false or a text that doesn't match.
    const auto clickAndCatch = [&](QPushButton* button) {
      ModalCatcher catcher;
      QTest::mouseClick(button, Qt::LeftButton);
      (void)QTest::qWaitFor([&] { return catcher.box().seen; }, 5000);
      return catcher.box();
    };

    QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
    QTest::keyClicks(form.Edit7, "abc");
    auto box = clickAndCatch(form.Button1);
    QVERIFY(box.seen);
    // The program's file name up to its first dot, the rest in lower case.
    QCOMPARE(box.title, QStringLiteral("albumsmith"));
    QCOMPARE(box.text, QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(form.Edit1->text().isEmpty());
    QVERIFY(form.isVisible());

    // Another speed is picked so that the "abc" left in Edit7 is no longer read and the run gets
    // as far as the files.
    QTest::mouseClick(form.RadioButton3, Qt::LeftButton);
    WriteBytes("index.html", "locked");
    // The run has to write index.html, and a read-only file of that name makes it fail. The flag
    // is taken off again below, or the closing run would fail as well.
    common::testing::SetReadOnly("index.html", true);
    box = clickAndCatch(form.Button1);
    QCOMPARE(box.text, QStringLiteral("File access denied."));
    common::testing::SetReadOnly("index.html", false);

    common::testing::MakeFolder("Album/images");
    // An Album/images folder is already there, so packaging can't go ahead. The second click must
    // give the same error as the first, which shows that a failed attempt changes nothing the next
    // one depends on.
    for (int click = 0; click < 2; ++click) {
      box = clickAndCatch(form.Button2);
      QCOMPARE(box.text, QStringLiteral("I/O error 183."));
      QVERIFY(form.isVisible());
    }

    // Four errors have been shown by now. This folder has no pictures of its own, so the run ends
    // without a note and ClickAndWait will do.
    QVERIFY(ClickAndWait(form, form.Button1));  // still usable
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kMainReminder));
  }

  // A button image that can't be copied stops packaging: the error box shows
  // why, and the window stays open with the folder as it was.
  void packagingFailureIsShownAndTheWindowStaysOpen() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("restools");
    WriteBytes("images/a.jpg", "picture");
    WriteBytes("restools/home.gif", "home");
    // A named pipe has the button image's name but is no regular file to copy. Opening one for
    // reading with no writer normally blocks, so a copy that tried would leave the wait for the
    // error box to run out.
    QCOMPARE(mkfifo("restools/next.gif", 0644), 0);
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    {
      ModalCatcher note;  // "picture" is no picture: it gets no thumbnail
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([&] { return note.box().seen; }, 5000));
    }
    // The first catcher went out of scope with its block. A new one starts with nothing seen, so
    // the wait below can't be met by the thumbnail note.
    ModalCatcher catcher;
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return catcher.box().seen; }, 5000));
    QCOMPARE(catcher.box().text, QStringLiteral("File access denied."));
    QVERIFY(form.isVisible());
    QVERIFY(form.Button1->isEnabled() && form.Button2->isEnabled());
    // No half-made Album may remain, and the picture must still be in images with its content, so
    // that packaging can be tried again. The pages of the first run stay too.
    QVERIFY(!common::testing::FileExists("Album"));
    QCOMPARE(ReadBytes("images/a.jpg"), std::string("picture"));
    QCOMPARE(ReadBytes("index.html").empty(), false);
  }

  // A long run leaves the window answering: both buttons are disabled, the
  // progress bar shows after half a second, a close is refused until the
  // run ends, and the run ends with the same files and status as ever.
  void aLongRunKeepsTheWindowAnswering() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    for (int k = 0; k < 3000; ++k) WriteBytes("images/p" + std::to_string(k) + ".jpg", "p");
    TForm1 form(testDisk);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher note;  // the "pictures" are no pictures: the note names them at the end
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Checked straight after the click, with no events handled in between: the click starts the
    // run and returns before it has ended.
    QVERIFY(form.running());
    QVERIFY(!form.Button1->isEnabled());
    QVERIFY(!form.Button2->isEnabled());
    QVERIFY(!form.close());  // refused while the run goes on
    QVERIFY(form.isVisible());
    // Past half a second a run still going shows its progress.
    if (!QTest::qWaitFor([&] { return !form.running(); }, 700)) QVERIFY(form.ProgressBar1->isVisible());
    // Both conditions are needed: the run must have ended and its note must have appeared before
    // the buttons and the status are looked at.
    QVERIFY(QTest::qWaitFor([&] { return !form.running() && note.box().seen; }, 60000));
    QVERIFY(!form.ProgressBar1->isVisible());
    QVERIFY(form.Button1->isEnabled() && form.Button2->isEnabled());
    QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kMainReminder));
    // The files are numbered 0 to 2999, so this is the page of the highest number.
    QVERIFY(common::testing::FileExists("images/p2999.html"));
  }

  // Closing the window while a run goes on: the window waits for it, the
  // program does not crash, and the run is whole.
  void destroyingTheWindowWaitsForTheRun() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    for (int k = 0; k < 500; ++k) WriteBytes("images/p" + std::to_string(k) + ".jpg", "p");
    {
      // The form lives in this inner block so that its destructor runs at the closing brace, while
      // the run is still going.
      TForm1 form(testDisk);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY(form.running());
    }
    // There is no wait before this check: the page must exist as soon as the destructor has
    // returned.
    QVERIFY(common::testing::FileExists("images/p499.html"));
  }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"

