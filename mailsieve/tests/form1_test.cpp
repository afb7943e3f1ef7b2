/*
 * Drives the main window as a user would, with typed keys and mouse clicks, and checks what it
 * shows and what it leaves in the folder. The window tests share one pattern: make an empty
 * temporary folder, write the input there if the case needs one, build the form on the shared disk
 * object, act, then compare the form's state, its texts and the folder's files. A run ends some
 * time after the click that starts it, so its outcome is polled with the event loop turning, while
 * closing at once is checked directly. The decoding table is compared with glibc's converter, and
 * a subclass that holds the passes back makes the running state observable.
 */
#include <iconv.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "error_display.h"
#include "form1.h"
#include "form_setup.h"
#include "layout_check.h"
#include "modal_catcher.h"
#include "tcvn3.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The real disk of these tests, as a program has one.
common::RealDisk testDisk;

}  // namespace

using common::testing::AtLayoutPlace;
using common::testing::FileExists;
using common::testing::FolderNames;
using common::testing::ModalCatcher;
using common::testing::ReadBytes;
using common::testing::TempFolder;
using common::testing::WriteBytes;

namespace {

using Names = std::vector<std::string>;

// glibc's decoding of one TCVN 5712:1993 byte; 0 when it gives nothing.
char32_t IconvTcvn(unsigned char byte) {
  // A descriptor is opened for one byte only, so no conversion state carries over from the byte
  // before.
  iconv_t cd = iconv_open("UTF-32LE", "TCVN5712-1");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  char out[16] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // a held base letter comes out here
  iconv_close(cd);
  // Exactly one UTF-32 unit is accepted; no output, or more than one character, counts as nothing.
  if (sizeof out - outLeft != 4) return 0;
  // The unit is little-endian: ả, U+1EA3, arrives as A3 1E 00 00 and is put together as 0xA3 |
  // 0x1E << 8. Going through unsigned char keeps bytes from 0x80 up from being sign-extended over
  // the higher ones.
  return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
         static_cast<unsigned char>(out[2]) << 16 | static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24;
}

// Press and release are delivered before this returns, so whatever the form does directly on a
// click is done by the caller's next line.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test runs these private slots as test functions, in the order declared here and not that of
  // the definitions below.
  void layoutAtStart();
  void tabOrder();
  void captionsDecoded();
  void tcvn3TableAgreesWithIconv();
  void wholeRun();
  void cancelCloses();
  void enterRunsEscapeCancels();
  void longResultTextsStayInTheWindow();
  void emptyNameCloses();
  void inputThatCannotBeOpenedShowsMessageAndCloses();
  void formerWorkFileNameIsAnInput();
  void errorOfTheRunIsShown();
  void longRunShowsProgressWithButtonsDisabled();
};

void Form1Test::layoutAtStart() {
  // Declared before the form, so that the form is destroyed first and the folder outlives it.
  TempFolder folder;
  TForm1 form(testDisk);
  form.show();
  QCOMPARE(form.windowTitle(), QStringLiteral("Adresko - Version 1.0"));
  QVERIFY(form.screen()->availableGeometry().contains(form.frameGeometry()));
  QVERIFY(!form.windowIcon().pixmap(32).isNull());
  QCOMPARE(form.state(), TForm1::State::Waiting);

  struct Control {
    QWidget* widget;
    QPoint pos;
    QSize size;  // checked for the edit box and the buttons; labels size to their text
    int pixelSize;  // a caption's font may be smaller, so that its text fits
    bool shown;
  };
  // The layout, drawn at 120 pixels per inch, scaled to the screen.
  const double scale = common::FormScale(&form);
  // Positions and sizes are in layout units, before scaling. Label9 and Button2 start hidden,
  // because they belong to the end of a successful run. An empty {} gives an invalid QSize, which
  // marks a control whose size is not prescribed.
  const Control controls[] = {
      {form.Label1, {392, 296}, {}, 30, true},      {form.Label3, {48, 64}, {}, 32, true},
      {form.Label4, {48, 112}, {}, 32, true},       {form.Label5, {48, 160}, {}, 30, true},
      {form.Label6, {48, 208}, {}, 30, true},       {form.Label7, {392, 360}, {}, 32, true},
      {form.Label9, {392, 424}, {}, 32, false},     {form.Label8, {39, 496}, {}, 32, true},
      {form.Label2, {608, 320}, {}, 13, true},      {form.Label10, {608, 320}, {}, 13, true},
      {form.Edit1, {608, 288}, {433, 45}, 32, true}, {form.Button1, {888, 424}, {153, 41}, 32, true},
      {form.Button2, {896, 560}, {153, 41}, 30, false}, {form.Button3, {1072, 424}, {113, 41}, 32, true},
  };
  for (const Control& c : controls) {
    // Without a prescribed size the widget's own is taken, divided by the scale to return to
    // layout units, so that in effect the place is what gets tested.
    const QSize size = c.size.isValid() ? c.size : c.widget->size() / scale;
    QVERIFY(AtLayoutPlace(c.widget, QRect(c.pos, size), scale));
    const int pixelSize = common::testing::ScaledPixelSize(c.pixelSize, scale);
    if (c.widget == form.Edit1) {
      QCOMPARE(c.widget->font().pixelSize(), pixelSize);
    } else {
      // A caption may shrink to half its nominal size at most: with a scaled size of 32, anything
      // from 16 to 32 passes.
      QVERIFY(c.widget->font().pixelSize() <= pixelSize && c.widget->font().pixelSize() >= pixelSize / 2);
    }
    QCOMPARE(c.widget->isVisible(), c.shown);
  }
  QCOMPARE(form.Label1->text(), QStringLiteral("Text file Name:  "));
  QCOMPARE(form.Label2->text(), QStringLiteral("Label2"));
  QCOMPARE(form.Label10->text(), QStringLiteral("Label10"));
  QCOMPARE(form.Label7->text(), QString());
  QCOMPARE(form.Label8->text(), QString());
  QCOMPARE(form.Label9->text(), QStringLiteral("The collection was completed successfully!"));
  QCOMPARE(form.Edit1->text(), QString());
  QCOMPARE(form.Button1->text(), QStringLiteral("OK"));
  QCOMPARE(form.Button2->text(), QStringLiteral("Finish"));
  QCOMPARE(form.Button3->text(), QStringLiteral("Cancel"));
  // The labels are wide enough for their whole text.
  for (QLabel* label : {form.Label1, form.Label3, form.Label4, form.Label5, form.Label6, form.Label9}) {
    QVERIFY(label->width() >= label->sizeHint().width());
  }
  // The captions' font: ".VnArial" where installed, otherwise a sans serif face.
  const bool vnArial = mailsieve::VnArialInstalled();
  // Comparing the two booleans tests both directions: the font is used when installed, and not
  // claimed when it is missing.
  QCOMPARE(form.Label3->font().family() == QStringLiteral(".VnArial"), vnArial);
}

void Form1Test::tabOrder() {
  TempFolder folder;
  TForm1 form(testDisk);
  // The focus chain also holds hidden widgets, so Button2 has its place in it and the form need
  // not be shown.
  QCOMPARE(form.Edit1->nextInFocusChain(), static_cast<QWidget*>(form.Button1));
  QCOMPARE(form.Button1->nextInFocusChain(), static_cast<QWidget*>(form.Button2));
  QCOMPARE(form.Button2->nextInFocusChain(), static_cast<QWidget*>(form.Button3));
}

void Form1Test::captionsDecoded() {
  TempFolder folder;
  TForm1 form(testDisk);
  const struct {
    QLabel* label;
    const char* text;  // as it must read, in UTF-8
  } captions[] = {
      {form.Label3, "Giả sử có một file nào đó (*.doc, *.xls, v.v ...) chứa rải rác nhiều địa chỉ email... "},
      {form.Label4, "Phần mềm sẽ gom các địa chỉ đó vào một file danh sách để gửi thư cho tất cả!"},
      {form.Label5, "Mở file gốc nói trên, lưu lại dưới dạng Plain Text (MS-DOS), để vào folder của phần mềm,"},
      {form.Label6, "Nhập tên file  text vào hộp Text file Name dưới đây, nháy OK, ..., Cuối cùng nháy Finish!"},
  };
  for (const auto& caption : captions) {
    const QString expected = QString::fromUtf8(caption.text);
    if (mailsieve::VnArialInstalled()) {
      // The font draws TCVN3 byte positions: each byte stands as the character of its code.
      const QByteArray bytes = caption.label->text().toLatin1();
      // toLatin1 gives back the byte for every character up to U+00FF. A character above that
      // would become a question mark and fail the comparison.
      QCOMPARE(mailsieve::DecodeTcvn3(std::string_view(bytes.constData(), bytes.size())), expected);
    } else {
      QCOMPARE(caption.label->text(), expected);
    }
  }
  // The same two bytes take both routes: as glyph text they keep their codes, U+00B6 and U+00AE,
  // while decoding turns them into letters. This is tested with or without the font.
  QCOMPARE(mailsieve::Tcvn3GlyphText("\xb6\xae"), QString::fromLatin1("\xb6\xae"));
  QCOMPARE(mailsieve::DecodeTcvn3("\xb6\xae"), QString::fromUtf8("ảđ"));
}

void Form1Test::tcvn3TableAgreesWithIconv() {
  // IconvTcvn returns 0 for a missing converter as well as for an undecodable byte, so the
  // converter is probed first and its absence skips the test instead of failing it.
  const iconv_t probe = iconv_open("UTF-32LE", "TCVN5712-1");
  if (probe == reinterpret_cast<iconv_t>(-1)) QSKIP("glibc's TCVN5712-1 converter is not installed");
  iconv_close(probe);
  // The counter is an int because an unsigned char could never reach 0x100, and the loop would not
  // end.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7f) continue;
    const char32_t ours = mailsieve::Tcvn3ToUnicode(static_cast<unsigned char>(byte));
    const char32_t glibc = IconvTcvn(static_cast<unsigned char>(byte));
    QVERIFY2(glibc != 0, qPrintable(QString::number(byte, 16)));
    QCOMPARE(static_cast<uint>(ours), static_cast<uint>(glibc));
  }
}

void Form1Test::wholeRun() {
  TempFolder folder;
  const std::string text = "To: Ann.Lee@P1.Q2, bob@r3.s4\nBob Ray, bob@r3.s4\nwrite to carol@t5.u6.\n";
  WriteBytes("mail.txt", text);
  TForm1 form(testDisk);
  form.show();
  QTest::keyClicks(form.Edit1, QStringLiteral("mail"));
  Click(form.Button1);

  // Polls while events are processed; a plain comparison here could still find the run going on.
  QTRY_COMPARE(form.state(), TForm1::State::Done);
  QVERIFY(!form.ProgressBar1->isVisible());
  QVERIFY(form.Button2->isEnabled());
  QCOMPARE(form.Label7->text(), QStringLiteral("Destination file is MAIL.lst. There are 3 recipients."));
  QCOMPARE(form.Label8->text(),
           QStringLiteral("Open MAIL.lst. Copy-Paste its content into field To/CC/BCC to send your message!"));
  QVERIFY(form.Label7->width() >= form.Label7->sizeHint().width());
  QVERIFY(form.Label8->width() >= form.Label8->sizeHint().width());
  QVERIFY(form.Label9->isVisible());
  QVERIFY(form.Button2->isVisible());
  QVERIFY(!form.Button1->isVisible());
  QVERIFY(!form.Button3->isVisible());
  QCOMPARE(ReadBytes("MAIL.lst"), std::string("ann.lee@p1.q2\r\nbob@r3.s4\r\ncarol@t5.u6\r\n"));
  QCOMPARE(ReadBytes("mail.txt"), text);
  // No working file may stay behind. The extra parentheses keep the macro from splitting the
  // braced list at its comma.
  QCOMPARE(FolderNames(), (Names{"MAIL.lst", "mail.txt"}));

  Click(form.Button2);
  QVERIFY(!form.isVisible());
}

void Form1Test::enterRunsEscapeCancels() {
  {
    // The inner block destroys this form and its folder before the second half makes its own.
    TempFolder folder;
    WriteBytes("mail.txt", "bob@r3.s4\n");
    TForm1 form(testDisk);
    form.show();
    // Key handling that belongs to the whole window can depend on its being active, so typing
    // waits for that.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(form.Edit1, QStringLiteral("mail"));
    QTest::keyClick(form.Edit1, Qt::Key_Return);
    QTRY_COMPARE(form.state(), TForm1::State::Done);
    QCOMPARE(ReadBytes("MAIL.lst"), std::string("bob@r3.s4\r\n"));
  }
  TempFolder folder;
  TForm1 form(testDisk);
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTest::keyClicks(form.Edit1, QStringLiteral("mail"));
  QTest::keyClick(form.Edit1, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
  QCOMPARE(FolderNames(), Names{});
}

void Form1Test::longResultTextsStayInTheWindow() {
  TempFolder folder;
  const std::string name(72, 'N');  // the result texts are wider than the window
  WriteBytes(name + ".TXT", "bob@r3.s4\n");
  TForm1 form(testDisk);
  form.show();
  QTest::keyClicks(form.Edit1, QString::fromStdString(name));
  Click(form.Button1);
  QTRY_COMPARE(form.state(), TForm1::State::Done);
  for (QLabel* label : {form.Label7, form.Label8}) {
    QVERIFY(label->text().contains(QString::fromStdString(name)));
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
    // Both checks are needed: a label wide enough for its text could still reach past the window's
    // edge.
    QVERIFY(form.rect().contains(label->geometry()));
  }
}

void Form1Test::cancelCloses() {
  TempFolder folder;
  TForm1 form(testDisk);
  form.show();
  QTest::keyClicks(form.Edit1, QStringLiteral("mail"));
  Click(form.Button3);
  QVERIFY(!form.isVisible());
  // The typed name alone must not create a list.
  QCOMPARE(FolderNames(), Names{});
}

void Form1Test::emptyNameCloses() {
  TempFolder folder;
  TForm1 form(testDisk);
  form.show();
  Click(form.Button1);
  // Checked without polling: with no name the window closes within the click itself.
  QVERIFY(!form.isVisible());
  QCOMPARE(FolderNames(), Names{});
}

// A missing file, and a named pipe, which is refused at once instead of
// being waited on for a writer.
void Form1Test::inputThatCannotBeOpenedShowsMessageAndCloses() {
  for (const bool pipe : {false, true}) {
    TempFolder folder;
    if (pipe) QCOMPARE(mkfifo("pipe.txt", 0600), 0);
    TForm1 form(testDisk);
    form.show();
    QTest::keyClicks(form.Edit1, QStringLiteral("pipe"));
    // Must exist before the click, since a modal box runs its own event loop and the click does
    // not return until the box is closed.
    ModalCatcher catcher;
    Click(form.Button1);
    QVERIFY(catcher.box().seen);
    QCOMPARE(catcher.box().text, QStringLiteral("Loi vao/ra tep. Chuong trinh ket thuc. OK!"));
    QCOMPARE(catcher.box().title, common::ProgramTitleQt());
    QCOMPARE(catcher.box().icon, QMessageBox::NoIcon);
    QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(!form.isVisible());
    // The pipe is left in place, and no list is created in either case.
    QCOMPARE(FolderNames(), pipe ? Names{"pipe.txt"} : Names{});
  }
}

void Form1Test::formerWorkFileNameIsAnInput() {
  TempFolder folder;
  const std::string text = "ann@p1.q2\r\n";
  // One lower-case address ending in CR LF is already in the list's own form, so input and output
  // must be equal byte for byte.
  WriteBytes("Phu.txt", text);
  TForm1 form(testDisk);
  form.show();
  // Typed in lower case, the name still finds Phu.txt, and the list is named in capitals.
  QTest::keyClicks(form.Edit1, QStringLiteral("phu"));
  Click(form.Button1);
  QTRY_COMPARE(form.state(), TForm1::State::Done);
  QCOMPARE(form.Label7->text(), QStringLiteral("Destination file is PHU.lst. There are 1 recipients."));
  QCOMPARE(ReadBytes("PHU.lst"), text);
  QCOMPARE(ReadBytes("Phu.txt"), text);
  QCOMPARE(FolderNames(), (Names{"PHU.lst", "Phu.txt"}));
}

// The first dot of the name at 80: the list would take the place of the
// input, which the run holds open. The error is shown by the error display
// once the run has ended, and the window stays open.
void Form1Test::errorOfTheRunIsShown() {
  TempFolder folder;
  // 79 letters put the dot at position 80.
  const std::string name = std::string(79, 'E') + ".";
  const std::string text = "ann@p1.q2\r\n";
  WriteBytes(name, text);
  TForm1 form(testDisk);
  form.show();
  QTest::keyClicks(form.Edit1, QString::fromStdString(name));
  ModalCatcher catcher;
  Click(form.Button1);
  // Polled, unlike the message for an input that cannot be opened, because this box comes only
  // after the click has returned.
  QTRY_VERIFY(catcher.box().seen);
  QCOMPARE(catcher.box().text, QStringLiteral("I/O error 32."));
  QCOMPARE(catcher.box().icon, QMessageBox::Critical);
  QCOMPARE(form.state(), TForm1::State::Failed);
  QVERIFY(form.isVisible());
  QVERIFY(!form.Button1->isVisible());
  QVERIFY(!form.Button2->isVisible());
  QVERIFY(!form.Button3->isVisible());
  QVERIFY(!form.Label9->isVisible());
  QVERIFY(!form.ProgressBar1->isVisible());
  // The refused list must leave the input's content untouched.
  QCOMPARE(ReadBytes(name), text);
  QCOMPARE(FolderNames(), Names{name});
  form.close();
  QVERIFY(!form.isVisible());
}

namespace {

// The passes wait, half the input read, until the test lets them go on.
class HeldForm : public TForm1 {
 public:
  using TForm1::TForm1;
  // Atomic because the test sets it while the passes are reading it on another thread.
  std::atomic<bool> goOn{false};

 protected:
  std::uint64_t RunPasses(const mailsieve::ProgressSink& progress) override {
    progress(run().InputSize() / 2);
    while (!goOn) QThread::msleep(5);
    // Once released, the real passes run and their count is returned, so the end of the run is the
    // ordinary one.
    return TForm1::RunPasses(progress);
  }
};

}  // namespace

void Form1Test::longRunShowsProgressWithButtonsDisabled() {
  TempFolder folder;
  WriteBytes("mail.txt", "ann@p1.q2, bob@r3.s4\r\n");
  HeldForm form(testDisk);
  form.show();
  QTest::keyClicks(form.Edit1, QStringLiteral("mail"));
  QElapsedTimer clock;
  // Started before the click, so the measured time cannot be shorter than the wait for the bar.
  clock.start();
  Click(form.Button1);
  // The state changes within the click, and the held passes keep it from moving on before these
  // checks.
  QCOMPARE(form.state(), TForm1::State::Running);
  for (QPushButton* button : {form.Button1, form.Button2, form.Button3}) QVERIFY(!button->isEnabled());
  QVERIFY(!form.Button1->isVisible());
  QVERIFY(!form.Button3->isVisible());
  // The window answers while the passes run; the bar comes after half a second.
  QTRY_VERIFY(form.ProgressBar1->isVisible());
  QVERIFY(clock.elapsed() >= 500);
  // Half of the input reads as 500 on the bar.
  QTRY_COMPARE(form.ProgressBar1->value(), 500);
  QCOMPARE(form.Label7->text(), QString());
  // Until this is set the passes keep waiting and the state cannot become Done.
  form.goOn = true;
  QTRY_COMPARE(form.state(), TForm1::State::Done);
  QVERIFY(!form.ProgressBar1->isVisible());
  QVERIFY(form.Button2->isVisible());
  QVERIFY(form.Button2->isEnabled());
  QCOMPARE(form.Label7->text(), QStringLiteral("Destination file is MAIL.lst. There are 2 recipients."));
}

// Supplies main() with a QApplication and runs the slots above. The moc output is included after
// it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(Form1Test)
#include "form1_test.moc"

