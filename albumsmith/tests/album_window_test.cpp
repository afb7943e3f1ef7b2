#include "album_window.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <sys/stat.h>

#include "album_run.h"
#include "common/real_disk.h"
#include "modal_catcher.h"
#include "test_support.h"

namespace {

using common::testing::ModalCatcher;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

// Line `index` of `file`, counted from 0 and without its CR LF: each round of the loop moves
// `start` just past one line end, so index 2 skips two of them. The file must have at least
// `index` line ends. A last line with no line end is returned up to the end of the file, since
// substr cuts the too large count.
std::string Line(const std::string& file, std::size_t index) {
  const std::string text = ReadBytes(file);
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find("\r\n", start) + 2;
  return text.substr(start, text.find("\r\n", start) - start);
}

// The disk of the windows' runs, which holds the run at the first step on a
// name that holds `held` until the test releases it.
class HoldingDisk : public common::DiskWrapper {
 public:
  HoldingDisk(common::Disk& target, std::string held) : DiskWrapper(target), held_(std::move(held)) {}
  ~HoldingDisk() override { Release(); }

  // Waits (answering the window) until the run is held.
  bool WaitHeld() {
    return QTest::qWaitFor([this] {
      std::lock_guard lock(mutex_);
      return holding_;
    }, 10000);
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    wake_.notify_all();
  }

  int CreateUnnamed(std::string_view target, std::unique_ptr<common::DiskFile>& file,
                    unsigned permissions) override {
    Hold(target);
    return DiskWrapper::CreateUnnamed(target, file, permissions);
  }
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<common::DiskFile>& file) override {
    Hold(name);
    return DiskWrapper::CreateNew(name, permissions, file);
  }
  int Move(std::string_view source, std::string_view target) override {
    Hold(source);
    Hold(target);
    return DiskWrapper::Move(source, target);
  }
  int Copy(std::string_view source, std::string_view target) override {
    Hold(source);
    Hold(target);
    return DiskWrapper::Copy(source, target);
  }

 private:
  void Hold(std::string_view name) {
    if (name.find(held_) == std::string_view::npos) return;
    std::unique_lock lock(mutex_);
    if (released_) return;
    holding_ = true;
    wake_.wait(lock, [this] { return released_; });
  }

  std::string held_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool holding_ = false;
  bool released_ = false;
};

struct ReleaseAtEnd {
  HoldingDisk& disk;
  ~ReleaseAtEnd() { disk.Release(); }
};

// Clicks `button` and waits until the run it started has ended.
bool ClickAndWait(AlbumWindow& form, QPushButton* button) {
  // The run counts as running by the time the click returns; if it did not, the wait below would
  // end at once and the caller would look at the files too early.
  QTest::mouseClick(button, Qt::LeftButton);
  // qWaitFor handles events while it waits, which the window needs to learn that its run has
  // ended. It gives false after 20 seconds; true says only that no run is going on, so callers
  // check the status or the files as well.
  return QTest::qWaitFor([&] { return !form.running(); }, 20000);
}

}  // namespace

class AlbumWindowTest : public QObject {
  Q_OBJECT

  // The windows' disk, as the program's start gives it.
  common::RealDisk disk_;

 private slots:
  // The window is never shown here: every value checked is one that the constructor has set.
  void defaults() {
    AlbumWindow form(disk_);
    QCOMPARE(form.windowTitle(), QStringLiteral("Fix the Pictaura"));
    QVERIFY(form.windowState() & Qt::WindowMaximized);
    QCOMPARE(form.titleEdit->text(), QStringLiteral("ALBUM ANH"));
    QCOMPARE(form.sourceEdit->text(), QStringLiteral("Kelvaro"));
    QCOMPARE(form.homePageEdit->text(), QStringLiteral("http://www.kelvaro.example.com"));
    QCOMPARE(form.albumPageEdit->text(), QStringLiteral("http://www.kelvaro.example.com/Album_Glimcast.htm"));
    QCOMPARE(form.videoPageEdit->text(), QStringLiteral("http://www.kelvaro.example.com/Videos_Glimcast.htm"));
    for (QLineEdit* empty : {form.statusEdit, form.speedEdit, form.secondaryAlbumPageEdit, form.secondaryVideoPageEdit}) QVERIFY(empty->text().isEmpty());
    QVERIFY(form.mediumRadio->isChecked());
    QVERIFY(!form.slowRadio->isChecked() && !form.fastRadio->isChecked() && !form.otherSpeedRadio->isChecked());
    // The value that belongs to the medium button is 2222, although its caption speaks of 2000.
    QCOMPARE(form.SpeedChoice(), 2222);

    // The captions are compared to the letter, including double blanks and blanks at the end.
    // QWidget is the base that labels and buttons have in common, which lets one table hold both.
    const std::pair<QWidget*, QString> captions[] = {
        {form.hintLabel, "Ban phai dien vao cac khung soan thao, neu khong chuong trinh se ngam dinh nhu dang hien ra!"},
        {form.titleLabel, "Tieu de cua Album = "},
        {form.sourceLabel, "Nguon (Tac gia) =  "},
        {form.speedLabel, "Chon toc do cho sliide show "},
        {form.homePageLabel, "Dia chi trang chu cua ban "},
        {form.albumPageLabel, "Dia chi trang Album anh cua ban"},
        {form.videoPageLabel, "Dia chi trang Album video cua ban"},
        {form.secondaryLabel, "Dia chi trang phu su dung Album (neu co)"},
        {form.secondaryAlbumPageLabel, "Dia chi trang Album anh cua ban"},
        {form.secondaryVideoPageLabel, "Dia chi trang Album video cua ban"},
        {form.formatsLabel, "Chuong trinh ho tro cac zang file  JPG, GIF, BMP va PNG: "},
        {form.contactLabel, "Lien lac: Kelvaro, 0912 345 678, email: kelvaro@example.com"},
        {form.fastRadio, "Toc do nhanh: 1000 (ms/slide)"},
        {form.mediumRadio, "Toc do trung binh: 2000 (ms/slide)"},
        {form.slowRadio, "Toc do cham: 3000 (ms/slide)"},
        {form.otherSpeedRadio, "Toc do khac  (nhap so phan ngan giay) =  "},
        {form.saveButton, "Luu ket qua"},
        {form.finishButton, "Ket thuc"},
    };
    for (const auto& [control, caption] : captions) {
      // QLabel and QAbstractButton each have a text() of their own, with none in QWidget. The cast
      // to QLabel gives null for a button, which then takes the second way; a control of any third
      // kind has no place in the table, since the second cast is not checked.
      const QString text = qobject_cast<QLabel*>(control) ? qobject_cast<QLabel*>(control)->text()
                                                          : qobject_cast<QAbstractButton*>(control)->text();
      QCOMPARE(text, caption);
    }

    // Each place is x, y, width and height within the parent widget. The right edges of the fields
    // line up: 248 + 521 for the title and 560 + 209 for the speed both give 769, the width of the
    // status field.
    const std::pair<QWidget*, QRect> places[] = {
        {form.titleEdit, {248, 24, 521, 28}},   {form.sourceEdit, {248, 56, 521, 28}},   {form.speedEdit, {560, 152, 209, 28}},
        {form.homePageEdit, {248, 184, 521, 28}},  {form.albumPageEdit, {248, 216, 521, 28}},  {form.videoPageEdit, {248, 248, 521, 28}},
        {form.secondaryAlbumPageEdit, {248, 320, 521, 28}},  {form.secondaryVideoPageEdit, {248, 352, 521, 28}},  {form.statusEdit, {0, 416, 769, 28}},
        {form.fastRadio, {248, 88, 313, 17}}, {form.mediumRadio, {248, 112, 321, 17}},
        {form.slowRadio, {248, 136, 289, 17}}, {form.otherSpeedRadio, {248, 160, 345, 17}},
        {form.saveButton, {640, 384, 121, 33}}, {form.finishButton, {640, 448, 121, 25}},
        {form.hintLabel, {0, 0, 769, 20}},     {form.contactLabel, {0, 448, 640, 20}},
    };
    for (const auto& [control, rect] : places) QCOMPARE(control->geometry(), rect);

    // 12 point at 96 pixels per inch: 16 pixels, smaller only where a caption needs it to fit.
    for (QWidget* control : form.findChildren<QWidget*>()) {
      // family() gives the name that was asked for, not the font the system found for it, so this
      // holds on a machine without that font too.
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

  void speedBoxIsActiveAtStart() {
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The application has a focus widget only while one of its windows is active. Activation may
    // arrive later as an event, hence the comparison below that is tried again for a while.
    QApplication::setActiveWindow(&form);
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.speedEdit));
  }

  // Follows the focus chain once round from the save button. After each match the inner loop steps
  // on, passing over widgets that take no focus, such as labels; it also stops at the save button,
  // so it can't go round for ever. An extra control that takes focus breaks the match at its
  // place, or at the last check if it comes after the final field.
  void tabOrder() {
    AlbumWindow form(disk_);
    const QWidget* order[] = {form.saveButton, form.statusEdit, form.finishButton, form.titleEdit, form.sourceEdit,
                              form.slowRadio, form.mediumRadio, form.fastRadio, form.homePageEdit, form.albumPageEdit,
                              form.videoPageEdit, form.otherSpeedRadio, form.speedEdit, form.secondaryAlbumPageEdit, form.secondaryVideoPageEdit};
    QWidget* w = form.saveButton;
    for (const QWidget* next : order) {
      QCOMPARE(w, next);
      do {
        w = w->nextInFocusChain();
      } while (w != form.saveButton && w->focusPolicy() == Qt::NoFocus);
    }
    QCOMPARE(w, static_cast<QWidget*>(form.saveButton));  // and round again
  }

  // Of the speed buttons only the checked one is a stop of the Tab key.
  void tabIntoTheSpeedsLandsOnTheCheckedOne() {
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.sourceEdit->setFocus();
    QTest::keyClick(form.sourceEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.mediumRadio));
    QTest::keyClick(form.mediumRadio, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.homePageEdit));

    // The fourth speed stands apart from the other three in the chain, after the video page, so
    // Tab is tried from both sides. From the video page it lands on the checked fourth button;
    // from the source field it now passes slow, medium and fast, all unchecked, and reaches the
    // home page.
    QTest::mouseClick(form.otherSpeedRadio, Qt::LeftButton);
    form.videoPageEdit->setFocus();
    QTest::keyClick(form.videoPageEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.otherSpeedRadio));
    form.sourceEdit->setFocus();
    QTest::keyClick(form.sourceEdit, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(form.homePageEdit));
  }

  // Enter belongs to the fields: it starts no run.
  void enterInAFieldWritesNothing() {
    TempFolder folder;
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.speedEdit, Qt::Key_Return);
    QVERIFY(form.isVisible());
    QVERIFY(!form.running());
    QVERIFY(form.statusEdit->text().isEmpty());
    QVERIFY(!common::testing::FileExists("index.html"));
  }

  // Esc closes the window as its close box does: nothing is written or packaged.
  void escapeClosesTheWindowWithoutPackaging() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    WriteBytes("images/a.jpg", "a");
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(form.speedEdit, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(!form.running());
    // Comparing the whole list, not single names, rules out pages, thumbs, restools and Album in
    // one check.
    QCOMPARE(common::testing::FolderNames(), (std::vector<std::string>{"images"}));
    QCOMPARE(common::testing::FolderNames("images"), (std::vector<std::string>{"a.jpg"}));
  }

  void radioGroup() {
    AlbumWindow form(disk_);
    form.show();
    QRadioButton* radios[] = {form.slowRadio, form.mediumRadio, form.fastRadio, form.otherSpeedRadio};
    // Medium is checked at the start, so this order makes every click change the choice, and it
    // ends on medium again, which the checks after the loop build on.
    for (QRadioButton* clicked : {form.otherSpeedRadio, form.fastRadio, form.slowRadio, form.mediumRadio}) {
      QTest::mouseClick(clicked, Qt::LeftButton);
      for (QRadioButton* radio : radios) QCOMPARE(radio->isChecked(), radio == clicked);
    }
    // Typing a speed does not pick the fourth speed.
    QTest::keyClicks(form.speedEdit, "1500");
    QVERIFY(form.mediumRadio->isChecked());
    QCOMPARE(form.SpeedChoice(), 2222);
    QTest::mouseClick(form.otherSpeedRadio, Qt::LeftButton);
    // The 1500 typed earlier is still in the box and counts as soon as the fourth button is
    // checked.
    QCOMPARE(form.SpeedChoice(), 1500);
  }

  // Two runs and then the packaging, all in one folder and one window: the second run writes over
  // the pages of the first and adds the secondary ones.
  void wholeRunByClicks() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("thumbs");
    common::testing::MakeFolder("restools");
    WriteBytes("images/a.jpg", "a");
    WriteBytes("images/b.gif", "b");
    // The one-letter files can't be decoded as pictures, so their thumbnails are put in place
    // beforehand; that of b.gif ends in .jpg. No ModalCatcher stands by here for a note about
    // pictures without one.
    WriteBytes("thumbs/a.jpg", "ta");
    WriteBytes("thumbs/b.jpg", "tb");
    WriteBytes("restools/home.gif", "h");
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::mouseClick(form.otherSpeedRadio, Qt::LeftButton);
    form.speedEdit->clear();
    // The blank before the number is part of the test: the page must still get plain 1500.
    QTest::keyClicks(form.speedEdit, " 1500");
    QVERIFY(ClickAndWait(form, form.saveButton));
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
    QCOMPARE(Line("slideshow.html", 26), std::string("var slidespeed=1500"));
    QVERIFY(common::testing::FileExists("images/b.html"));
    QVERIFY(!common::testing::FileExists("index_2.html"));

    // The accented letters must reach the page as the same UTF-8 bytes that the literal below
    // holds.
    form.titleEdit->setText(QStringLiteral("Đà Lạt"));
    // A single blank already counts as a secondary address, and it goes into the link unchanged:
    // the 12 characters compared below are the whole tag around it.
    QTest::keyClicks(form.secondaryAlbumPageEdit, " ");
    QVERIFY(ClickAndWait(form, form.saveButton));
    // The run gives the main reminder first and the secondary one after it; the field is left with
    // the last.
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kSecondaryReminder));
    QCOMPARE(Line("index_2.html", 10), std::string("<font style=\"font-size: 18pt\" color=\"#FF0000\"><b>Đà Lạt</b></font>"));
    QCOMPARE(Line("index_2.html", 16).substr(0, 12), std::string("<a href=\" \">"));

    QVERIFY(ClickAndWait(form, form.finishButton));
    QVERIFY(!form.isVisible());
    for (const char* path : {"Album/index.html", "Album/slideshow.html", "Album/index_2.html", "Album/slideshow_2.html",
                             "Album/a.jpg", "Album/images/a.jpg", "Album/images/a.html", "Album/images/b.html",
                             "Album/thumbs/b.jpg", "Album/restools/home.gif", "restools/home.gif"}) {
      QVERIFY2(common::testing::FileExists(path), path);
    }
    // The pictures' folder has gone from the working folder into Album, while restools is copied:
    // home.gif is expected in both places above.
    QVERIFY(!common::testing::FileExists("images"));
  }

  // Pictures that get no thumbnail are named in a plain note after the run,
  // which ends well, one too big to decode marked as such; the missing button
  // images are written.
  void picturesWithoutThumbnailAreNamed() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    WriteBytes("images/broken.jpg", "no picture");
    QVERIFY(QFile::copy(QStringLiteral(PICTURES_DIR "/progressive40000.jpg"), QStringLiteral("images/huge.jpg")));
    WriteBytes("images/empty.png", "");
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(QStringLiteral("images/fine.png")));
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher catcher;
    QTest::mouseClick(form.saveButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return catcher.box().seen; }, 5000));
    QCOMPARE(catcher.box().text,
             QStringLiteral("Khong lam duoc anh nho (thumbs) cho cac anh sau:\nbroken.jpg\nhuge.jpg (qua lon)\nempty.png"));
    QCOMPARE(catcher.box().icon, QMessageBox::NoIcon);
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
    QCOMPARE(QImage(QStringLiteral("thumbs/fine.png")).size(), QSize(159, 119));
    QVERIFY(common::testing::FileExists("restools/home.gif"));
    QVERIFY(common::testing::FileExists("index.html"));
  }

  // The demo album check (demo/test_demo_album.sh) names a ready working
  // folder; the window writes the album there and packages it, by clicks.
  void packagesTheDemoFolder() {
    const QByteArray folder = qgetenv("ALBUMSMITH_DEMO_DIR");
    // QSKIP leaves the test here, before the working folder is changed.
    if (folder.isEmpty()) QSKIP("run by demo/test_demo_album.sh with ALBUMSMITH_DEMO_DIR set");
    // The working folder belongs to the whole process, so it is kept here and put back at the end.
    // There is no TempFolder: the album stays behind in the named folder.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.toStdString());
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(ClickAndWait(form, form.saveButton));
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
    QVERIFY(ClickAndWait(form, form.finishButton));
    QVERIFY(!form.isVisible());
    QVERIFY(common::testing::FileExists("Album/index.html"));
    std::filesystem::current_path(previous);
  }

  // Every failure shows the error box and leaves the window open and usable.
  void errorBoxes() {
    TempFolder folder;
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Every click gets a new catcher, so `seen` can't be left over from the box before. The result
    // of the wait is dropped because QVERIFY can't be used in a lambda that returns a value; if no
    // box came, the callers' comparisons fail.
    const auto clickAndCatch = [&](QPushButton* button) {
      ModalCatcher catcher;
      QTest::mouseClick(button, Qt::LeftButton);
      (void)QTest::qWaitFor([&] { return catcher.box().seen; }, 5000);
      return catcher.box();
    };

    QTest::mouseClick(form.otherSpeedRadio, Qt::LeftButton);
    QTest::keyClicks(form.speedEdit, "abc");
    auto box = clickAndCatch(form.saveButton);
    QVERIFY(box.seen);
    // The program's file name up to its first dot, the rest in lower case.
    QCOMPARE(box.title, QStringLiteral("albumsmith"));
    QCOMPARE(box.text, QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(form.statusEdit->text().isEmpty());
    QVERIFY(form.isVisible());

    // The "abc" stays in the box but is no longer read, so from here on only the files can make a
    // run fail.
    QTest::mouseClick(form.fastRadio, Qt::LeftButton);
    WriteBytes("index.html", "locked");
    common::testing::SetReadOnly("index.html", true);
    box = clickAndCatch(form.saveButton);
    // The full stop is added for the box; the text of the IoError itself has none.
    QCOMPARE(box.text, QStringLiteral("File access denied."));
    common::testing::SetReadOnly("index.html", false);

    common::testing::MakeFolder("Album/images");
    // The second click shows that a failed packaging changes nothing that matters to the next try:
    // the same error comes again and the window is still open.
    for (int click = 0; click < 2; ++click) {
      box = clickAndCatch(form.finishButton);
      QCOMPARE(box.text, QStringLiteral("I/O error 183."));
      QVERIFY(form.isVisible());
    }

    // There are no pictures in this folder, so no note comes up and waiting for the end of the run
    // is enough.
    QVERIFY(ClickAndWait(form, form.saveButton));  // still usable
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
  }

  // A button image that can't be copied stops packaging: the error box shows
  // why, and the window stays open with the folder as it was.
  void packagingFailureIsShownAndTheWindowStaysOpen() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("restools");
    WriteBytes("images/a.jpg", "picture");
    WriteBytes("restools/home.gif", "home");
    // A named pipe has the name of a button image but is no regular file. Opening one to read
    // normally waits for a writer, so the error box coming within 5 seconds also shows that
    // packaging does not hang on it.
    QCOMPARE(mkfifo("restools/next.gif", 0644), 0);
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    {
      // The block ends this catcher before the next one is made, so the box caught below can only
      // be that of the packaging.
      ModalCatcher note;  // "picture" is no picture: it gets no thumbnail
      QTest::mouseClick(form.saveButton, Qt::LeftButton);
      QVERIFY(QTest::qWaitFor([&] { return note.box().seen; }, 5000));
    }
    ModalCatcher catcher;
    QTest::mouseClick(form.finishButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return catcher.box().seen; }, 5000));
    QCOMPARE(catcher.box().text, QStringLiteral("File access denied."));
    QVERIFY(form.isVisible());
    QVERIFY(form.saveButton->isEnabled() && form.finishButton->isEnabled());
    // Nothing half packaged stays behind, and the two checks below show that the picture and the
    // page are still in their old places.
    QVERIFY(!common::testing::FileExists("Album"));
    QCOMPARE(ReadBytes("images/a.jpg"), std::string("picture"));
    QCOMPARE(ReadBytes("index.html").empty(), false);
  }

  // A long run leaves the window answering: both buttons are disabled, the
  // progress bar shows after half a second, and the run ends with the same
  // files and status as ever.
  void aLongRunKeepsTheWindowAnswering() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    for (int k = 0; k < 3000; ++k) WriteBytes("images/p" + std::to_string(k) + ".jpg", "p");
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher note;  // the "pictures" are no pictures: the note names them at the end
    QTest::mouseClick(form.saveButton, Qt::LeftButton);
    QVERIFY(form.running());
    QVERIFY(!form.saveButton->isEnabled());
    QVERIFY(!form.finishButton->isEnabled());
    // Past half a second a run still going shows its progress.
    if (!QTest::qWaitFor([&] { return !form.running(); }, 700)) QVERIFY(form.progressBar->isVisible());
    QVERIFY(QTest::qWaitFor([&] { return !form.running() && note.box().seen; }, 60000));
    QVERIFY(!form.progressBar->isVisible());
    QVERIFY(form.saveButton->isEnabled() && form.finishButton->isEnabled());
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
    QVERIFY(common::testing::FileExists("images/p2999.html"));
  }

  // While a run is held at one step: the buttons are disabled and the bar
  // says what it counts and how far; a close asked for then (the close box)
  // stops "Luu ket qua" after the page at hand, which is whole; the pages
  // after it are not written, and the window closes without a message.
  void aCloseDuringTheRunStopsItAfterThePageAtHand() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("thumbs");
    for (int k = 1; k <= 20; ++k) {
      const std::string name = (k < 10 ? "p0" : "p") + std::to_string(k) + ".jpg";
      WriteBytes("images/" + name, "p");
      WriteBytes("thumbs/" + name, "t");
    }
    HoldingDisk disk(disk_, "p05.html");
    AlbumWindow form(disk);
    const ReleaseAtEnd release{disk};  // a failed check must not leave the run held
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalCatcher catcher;
    QTest::mouseClick(form.saveButton, Qt::LeftButton);
    QVERIFY(disk.WaitHeld());
    QVERIFY(!form.saveButton->isEnabled() && !form.finishButton->isEnabled());
    // index.html, slideshow.html and four picture pages of 22 pages are done.
    QTRY_COMPARE_WITH_TIMEOUT(form.progressBar->text(), QStringLiteral("Trang 6 / 22"), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(form.progressBar->isVisible(), 3000);  // after half a second
    QVERIFY(!form.close());  // answered once the page at hand is done
    QVERIFY(form.isVisible());
    QCOMPARE(form.progressBar->text(), QStringLiteral("Dang dung lai..."));
    disk.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 5000);
    QVERIFY(!form.running());
    QVERIFY(!catcher.box().seen);
    for (const char* page : {"index.html", "slideshow.html", "images/p01.html", "images/p05.html"}) {
      QVERIFY2(ReadBytes(page).ends_with("</html>\r\n"), page);
    }
    QVERIFY(!common::testing::FileExists("images/p06.html"));
    QVERIFY(form.statusEdit->text().isEmpty());
    QCOMPARE(common::testing::FolderNames("images").size(), std::size_t{25});  // no work file
  }

  // A close asked for during packaging (Esc) lets it finish, then closes.
  void aCloseDuringPackagingClosesOnceItIsDone() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    for (int k = 1; k <= 9; ++k) WriteBytes("images/p0" + std::to_string(k) + ".jpg", "p");
    WriteBytes("index.html", "index");
    WriteBytes("slideshow.html", "slideshow");
    // Held as the last page moves into the album, the pictures' folder moved.
    HoldingDisk disk(disk_, "slideshow.html");
    AlbumWindow form(disk);
    const ReleaseAtEnd release{disk};  // a failed check must not leave the run held
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::mouseClick(form.finishButton, Qt::LeftButton);
    QVERIFY(disk.WaitHeld());
    QVERIFY(!form.saveButton->isEnabled() && !form.finishButton->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(form.progressBar->text().startsWith(QStringLiteral("Dong goi ")), 5000);
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QVERIFY(form.progressBar->text().endsWith(QStringLiteral(", roi dong cua so")));
    disk.Release();
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 5000);
    for (int k = 1; k <= 9; ++k) {
      QVERIFY(common::testing::FileExists("Album/images/p0" + std::to_string(k) + ".jpg"));
    }
    QVERIFY(!common::testing::FileExists("images"));
  }

  // Closing the window while a run goes on: the window waits for it, the
  // program does not crash, and the run is whole.
  void destroyingTheWindowWaitsForTheRun() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    for (int k = 0; k < 500; ++k) WriteBytes("images/p" + std::to_string(k) + ".jpg", "p");
    {
      // The inner block destroys the window while its run is still going. No events are handled
      // between that and the check below, so the page can be relied on only because the destructor
      // waits; the TempFolder outside the block is still there for the run's last files.
      AlbumWindow form(disk_);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      QTest::mouseClick(form.saveButton, Qt::LeftButton);
      QVERIFY(form.running());
    }
    QVERIFY(common::testing::FileExists("images/p499.html"));
  }

  // While another run holds the folder, a click waits for it: the status
  // field says so and nothing is written; once the other lets it go, the run
  // goes on and ends with its reminder.
  void aRunWaitsForTheOtherRunInTheFolder() {
    TempFolder folder;
    common::testing::MakeFolder("images");
    common::testing::MakeFolder("thumbs");
    WriteBytes("images/a.jpg", "a");
    WriteBytes("thumbs/a.jpg", "ta");
    common::RealDisk other;
    auto lock = std::make_unique<std::unique_ptr<common::FolderLock>>();
    QCOMPARE(other.LockFolder("", *lock), 0);
    AlbumWindow form(disk_);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(form.saveButton, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return form.statusEdit->text() == QStringLiteral("waiting for the other run"); }, 5000));
    QVERIFY(form.running());
    QVERIFY(!common::testing::FileExists("index.html"));
    lock.reset();
    QVERIFY(QTest::qWaitFor([&] { return !form.running(); }, 20000));
    QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kMainReminder));
    QVERIFY(common::testing::FileExists("images/a.html"));
  }
};

// Makes a main() with a QApplication, which widgets need, and runs the slots. The moc output is
// included after it because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(AlbumWindowTest)
#include "album_window_test.moc"
