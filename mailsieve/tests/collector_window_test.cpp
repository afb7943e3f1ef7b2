/*
 * Drives the collector window with simulated typing and clicks, and checks its layout, captions,
 * states, messages and the files it leaves behind. A case that collects makes a temporary folder,
 * writes an input file there, builds the window on the shared disk object, types a name and
 * presses OK. The run goes on while the event loop turns, so the cases poll for its final state or
 * its error box before they look at results, whereas a refused input or a closed window is checked
 * as soon as the click returns. A subclass that holds the run halfway makes the progress bar and
 * the disabled buttons observable. One case needs no window and compares the TCVN3 table with
 * glibc's converter.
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

#include "common/real_disk.h"
#include "error_display.h"
#include "collector_window.h"
#include "form_setup.h"
#include "layout_check.h"
#include "modal_catcher.h"
#include "tcvn3.h"
#include "test_support.h"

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
  // Naming the byte order keeps a byte order mark out of the output, so one character is exactly
  // four bytes.
  iconv_t cd = iconv_open("UTF-32LE", "TCVN5712-1");
  if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(byte)};
  char out[16] = {};
  char* inPtr = in;
  char* outPtr = out;
  size_t inLeft = 1, outLeft = sizeof out;
  // The result is ignored on purpose: whether the byte gave a character is judged below by how
  // much output was written.
  iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // a held base letter comes out here
  iconv_close(cd);
  // Anything but a single code point, be it no output or several characters, counts as nothing.
  if (sizeof out - outLeft != 4) return 0;
  // The bytes come lowest first: for 0xb6 they are A3 1E 00 00, giving 0x1EA3, the letter ả.
  // Without the casts to unsigned char a byte such as A3 would be sign-extended and spoil the
  // higher bits; the top byte is widened to char32_t so that its shift cannot reach an int's sign
  // bit.
  return static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8 |
         static_cast<unsigned char>(out[2]) << 16 | static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24;
}

// Goes through Qt's event handling instead of calling the slot, so a disabled button does not
// react, just as for a user.
void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

}  // namespace

// Qt Test runs the private slots as test cases in the order of their declaration. The disk object
// is shared by them, but each case builds its own window, so no window state passes from one to
// the next.
class CollectorWindowTest : public QObject {
  Q_OBJECT

  // The window's disk, as the program's start gives it.
  common::RealDisk disk_;

 private slots:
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

void CollectorWindowTest::layoutAtStart() {
  // Declared before the window, so it is destroyed after it; the other cases keep this order too.
  TempFolder folder;
  CollectorWindow form(disk_);
  form.show();
  QCOMPARE(form.windowTitle(), QStringLiteral("Adresko - Version 1.0"));
  QVERIFY(form.screen()->availableGeometry().contains(form.frameGeometry()));
  QVERIFY(!form.windowIcon().pixmap(32).isNull());
  QCOMPARE(form.state(), CollectorWindow::State::Waiting);

  // One row for each control: where the layout puts it, and whether it shows before a run.
  struct Control {
    QWidget* widget;
    QPoint pos;
    QSize size;  // checked for the edit box and the buttons; labels size to their text
    int pixelSize;  // a caption's font may be smaller, so that its text fits
    bool shown;
  };
  // The layout, drawn at 120 pixels per inch, scaled to the screen.
  const double scale = common::FormScale(&form);
  const Control controls[] = {
      {form.fileNameLabel, {392, 296}, {}, 30, true},      {form.aboutLabel, {48, 64}, {}, 32, true},
      {form.promiseLabel, {48, 112}, {}, 32, true},       {form.prepareLabel, {48, 160}, {}, 30, true},
      {form.stepsLabel, {48, 208}, {}, 30, true},       {form.summaryLabel, {392, 360}, {}, 32, true},
      {form.doneLabel, {392, 424}, {}, 32, false},     {form.pasteHintLabel, {39, 496}, {}, 32, true},
      {form.fileNameEdit, {608, 288}, {433, 45}, 32, true}, {form.okButton, {888, 424}, {153, 41}, 32, true},
      {form.finishButton, {896, 560}, {153, 41}, 30, false}, {form.cancelButton, {1072, 424}, {113, 41}, 32, true},
  };
  for (const Control& c : controls) {
    // An empty size in the table is a default QSize of -1 by -1, which is not valid. A label then
    // supplies its own size, scaled back to layout units, so in effect only its position is
    // tested.
    const QSize size = c.size.isValid() ? c.size : c.widget->size() / scale;
    QVERIFY(AtLayoutPlace(c.widget, QRect(c.pos, size), scale));
    const int pixelSize = common::testing::ScaledPixelSize(c.pixelSize, scale);
    // The edit box must have the exact font size, since its text is the user's and is not fitted.
    if (c.widget == form.fileNameEdit) {
      QCOMPARE(c.widget->font().pixelSize(), pixelSize);
    } else {
      // A caption may shrink to fit, but not below half: a scaled size of 32 allows 16 to 32.
      QVERIFY(c.widget->font().pixelSize() <= pixelSize && c.widget->font().pixelSize() >= pixelSize / 2);
    }
    // A child counts as visible only once its window is shown, which is why show() comes first.
    QCOMPARE(c.widget->isVisible(), c.shown);
  }
  // The window holds these controls and its progress bar, and no other
  // lies hidden under them.
  QCOMPARE(form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), qsizetype(std::size(controls)) + 1);
  QCOMPARE(form.fileNameLabel->text(), QStringLiteral("Text file Name:  "));
  // These two labels are shown from the start but stay empty until a run fills them, while the
  // done label has its text already and is merely hidden.
  QCOMPARE(form.summaryLabel->text(), QString());
  QCOMPARE(form.pasteHintLabel->text(), QString());
  QCOMPARE(form.doneLabel->text(), QStringLiteral("The collection was completed successfully!"));
  QCOMPARE(form.fileNameEdit->text(), QString());
  QCOMPARE(form.okButton->text(), QStringLiteral("OK"));
  QCOMPARE(form.finishButton->text(), QStringLiteral("Finish"));
  QCOMPARE(form.cancelButton->text(), QStringLiteral("Cancel"));
  // The labels are wide enough for their whole text.
  for (QLabel* label : {form.fileNameLabel, form.aboutLabel, form.promiseLabel, form.prepareLabel, form.stepsLabel, form.doneLabel}) {
    QVERIFY(label->width() >= label->sizeHint().width());
  }
  // The captions' font: ".VnArial" where installed, otherwise a sans serif face.
  const bool vnArial = mailsieve::VnArialInstalled();
  // QFont::family() gives the name that was asked for, not the face found for it, so this tests
  // the window's choice in both directions.
  QCOMPARE(form.aboutLabel->font().family() == QStringLiteral(".VnArial"), vnArial);
}

// The focus chain also holds hidden widgets, so Finish keeps its place between OK and Cancel, and
// the window need not be shown.
void CollectorWindowTest::tabOrder() {
  TempFolder folder;
  CollectorWindow form(disk_);
  QCOMPARE(form.fileNameEdit->nextInFocusChain(), static_cast<QWidget*>(form.okButton));
  QCOMPARE(form.okButton->nextInFocusChain(), static_cast<QWidget*>(form.finishButton));
  QCOMPARE(form.finishButton->nextInFocusChain(), static_cast<QWidget*>(form.cancelButton));
}

void CollectorWindowTest::captionsDecoded() {
  TempFolder folder;
  CollectorWindow form(disk_);
  const struct {
    QLabel* label;
    const char* text;  // as it must read, in UTF-8
  } captions[] = {
      {form.aboutLabel, "Giả sử có một file nào đó (*.doc, *.xls, v.v ...) chứa rải rác nhiều địa chỉ email... "},
      {form.promiseLabel, "Phần mềm sẽ gom các địa chỉ đó vào một file danh sách để gửi thư cho tất cả!"},
      {form.prepareLabel, "Mở file gốc nói trên, lưu lại dưới dạng Plain Text (MS-DOS), để vào folder của phần mềm,"},
      {form.stepsLabel, "Nhập tên file  text vào hộp Text file Name dưới đây, nháy OK, ..., Cuối cùng nháy Finish!"},
  };
  for (const auto& caption : captions) {
    const QString expected = QString::fromUtf8(caption.text);
    // What the label holds depends on the machine's fonts, so the expected text is reached in one
    // of two ways.
    if (mailsieve::VnArialInstalled()) {
      // The font draws TCVN3 byte positions: each byte stands as the character of its code.
      const QByteArray bytes = caption.label->text().toLatin1();
      // Characters up to U+00FF turn back into the same bytes in Latin-1, so decoding these must
      // give the Vietnamese text.
      QCOMPARE(mailsieve::DecodeTcvn3(std::string_view(bytes.constData(), bytes.size())), expected);
    } else {
      QCOMPARE(caption.label->text(), expected);
    }
  }
  // Both conversions are also tried directly, so each is tested whichever fonts are installed: the
  // same two bytes stay U+00B6 and U+00AE as glyph positions, and become ả and đ when decoded.
  QCOMPARE(mailsieve::Tcvn3GlyphText("\xb6\xae"), QString::fromLatin1("\xb6\xae"));
  QCOMPARE(mailsieve::DecodeTcvn3("\xb6\xae"), QString::fromUtf8("ảđ"));
}

void CollectorWindowTest::tcvn3TableAgreesWithIconv() {
  // IconvTcvn returns 0 both for a missing converter and for a byte without a character, so a
  // missing one is found here first and skips the case.
  const iconv_t probe = iconv_open("UTF-32LE", "TCVN5712-1");
  if (probe == reinterpret_cast<iconv_t>(-1)) QSKIP("glibc's TCVN5712-1 converter is not installed");
  iconv_close(probe);
  // An int, because an unsigned char would wrap to 0 after 0xff and the loop would not end. With
  // 0x7f left out, 223 bytes are compared.
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7f) continue;
    const char32_t ours = mailsieve::Tcvn3ToUnicode(static_cast<unsigned char>(byte));
    const char32_t glibc = IconvTcvn(static_cast<unsigned char>(byte));
    // Checked first, so that a 0 from glibc is reported with its byte and is not taken for a
    // character to compare with.
    QVERIFY2(glibc != 0, qPrintable(QString::number(byte, 16)));
    QCOMPARE(static_cast<uint>(ours), static_cast<uint>(glibc));
  }
}

void CollectorWindowTest::wholeRun() {
  TempFolder folder;
  // Covers capitals, an address given twice and a full stop after an address: four at signs, but
  // three recipients.
  const std::string text = "To: Ann.Lee@P1.Q2, bob@r3.s4\nBob Ray, bob@r3.s4\nwrite to carol@t5.u6.\n";
  WriteBytes("mail.txt", text);
  CollectorWindow form(disk_);
  form.show();
  // The name is typed without its extension and in small letters; the run reads mail.txt and names
  // its list in capitals.
  QTest::keyClicks(form.fileNameEdit, QStringLiteral("mail"));
  Click(form.okButton);

  // Turns the event loop until the state is reached or the time allowed is over; a plain
  // comparison here would come too early.
  QTRY_COMPARE(form.state(), CollectorWindow::State::Done);
  QVERIFY(!form.progressBar->isVisible());
  QVERIFY(form.finishButton->isEnabled());
  QCOMPARE(form.summaryLabel->text(), QStringLiteral("Destination file is MAIL.lst. There are 3 recipients."));
  QCOMPARE(form.pasteHintLabel->text(),
           QStringLiteral("Open MAIL.lst. Copy-Paste its content into field To/CC/BCC to send your message!"));
  QVERIFY(form.summaryLabel->width() >= form.summaryLabel->sizeHint().width());
  QVERIFY(form.pasteHintLabel->width() >= form.pasteHintLabel->sizeHint().width());
  QVERIFY(form.doneLabel->isVisible());
  QVERIFY(form.finishButton->isVisible());
  QVERIFY(!form.okButton->isVisible());
  QVERIFY(!form.cancelButton->isVisible());
  // The addresses come out in small letters, once each, with CR LF line ends although the input
  // has LF alone.
  QCOMPARE(ReadBytes("MAIL.lst"), std::string("ann.lee@p1.q2\r\nbob@r3.s4\r\ncarol@t5.u6\r\n"));
  QCOMPARE(ReadBytes("mail.txt"), text);
  // The whole folder is compared, so a leftover work file would fail here. The extra parentheses
  // keep the commas in the braces from splitting the macro's arguments.
  QCOMPARE(FolderNames(), (Names{"MAIL.lst", "mail.txt"}));

  Click(form.finishButton);
  QVERIFY(!form.isVisible());
}

void CollectorWindowTest::enterRunsEscapeCancels() {
  {
    // The inner block ends the first window and folder before the second ones are made.
    TempFolder folder;
    WriteBytes("mail.txt", "bob@r3.s4\n");
    CollectorWindow form(disk_);
    form.show();
    // A window becomes active some time after show(), so the keys wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClicks(form.fileNameEdit, QStringLiteral("mail"));
    QTest::keyClick(form.fileNameEdit, Qt::Key_Return);
    QTRY_COMPARE(form.state(), CollectorWindow::State::Done);
    QCOMPARE(ReadBytes("MAIL.lst"), std::string("bob@r3.s4\r\n"));
  }
  TempFolder folder;
  CollectorWindow form(disk_);
  form.show();
  QVERIFY(QTest::qWaitForWindowActive(&form));
  QTest::keyClicks(form.fileNameEdit, QStringLiteral("mail"));
  QTest::keyClick(form.fileNameEdit, Qt::Key_Escape);
  QVERIFY(!form.isVisible());
  // A name had been typed, so this shows that Escape leaves without starting a run.
  QCOMPARE(FolderNames(), Names{});
}

void CollectorWindowTest::longResultTextsStayInTheWindow() {
  TempFolder folder;
  const std::string name(72, 'N');  // the result texts are wider than the window
  WriteBytes(name + ".TXT", "bob@r3.s4\n");
  CollectorWindow form(disk_);
  form.show();
  QTest::keyClicks(form.fileNameEdit, QString::fromStdString(name));
  Click(form.okButton);
  QTRY_COMPARE(form.state(), CollectorWindow::State::Done);
  for (QLabel* label : {form.summaryLabel, form.pasteHintLabel}) {
    QVERIFY(label->text().contains(QString::fromStdString(name)));
    // Measures the text in the label's actual font, so a label cut off at the window's edge does
    // not pass.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
    QVERIFY(form.rect().contains(label->geometry()));
  }
}

void CollectorWindowTest::cancelCloses() {
  TempFolder folder;
  CollectorWindow form(disk_);
  form.show();
  QTest::keyClicks(form.fileNameEdit, QStringLiteral("mail"));
  Click(form.cancelButton);
  QVERIFY(!form.isVisible());
  QCOMPARE(FolderNames(), Names{});
}

void CollectorWindowTest::emptyNameCloses() {
  TempFolder folder;
  CollectorWindow form(disk_);
  form.show();
  // No name was typed. The window must be closed by the time the click returns, without a run and
  // without a list.
  Click(form.okButton);
  QVERIFY(!form.isVisible());
  QCOMPARE(FolderNames(), Names{});
}

// A missing file, and a named pipe, which is refused at once instead of
// being waited on for a writer.
void CollectorWindowTest::inputThatCannotBeOpenedShowsMessageAndCloses() {
  for (const bool pipe : {false, true}) {
    TempFolder folder;
    if (pipe) QCOMPARE(mkfifo("pipe.txt", 0600), 0);
    CollectorWindow form(disk_);
    form.show();
    QTest::keyClicks(form.fileNameEdit, QStringLiteral("pipe"));
    // Must exist before the click: the message box opens during it, as the checks right after
    // show, and something has to answer it.
    ModalCatcher catcher;
    Click(form.okButton);
    QVERIFY(catcher.box().seen);
    QCOMPARE(catcher.box().text, QStringLiteral("Loi vao/ra tep. Chuong trinh ket thuc. OK!"));
    QCOMPARE(catcher.box().title, common::ProgramTitleQt());
    QCOMPARE(catcher.box().icon, QMessageBox::NoIcon);
    QCOMPARE(catcher.box().buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(!form.isVisible());
    QCOMPARE(FolderNames(), pipe ? Names{"pipe.txt"} : Names{});
  }
}

void CollectorWindowTest::formerWorkFileNameIsAnInput() {
  TempFolder folder;
  // One address in small letters with CR LF is also exactly what its list holds, so the same text
  // serves for both files.
  const std::string text = "ann@p1.q2\r\n";
  WriteBytes("Phu.txt", text);
  CollectorWindow form(disk_);
  form.show();
  QTest::keyClicks(form.fileNameEdit, QStringLiteral("phu"));
  Click(form.okButton);
  QTRY_COMPARE(form.state(), CollectorWindow::State::Done);
  // The wording stays plural for a count of one.
  QCOMPARE(form.summaryLabel->text(), QStringLiteral("Destination file is PHU.lst. There are 1 recipients."));
  QCOMPARE(ReadBytes("PHU.lst"), text);
  QCOMPARE(ReadBytes("Phu.txt"), text);
  QCOMPARE(FolderNames(), (Names{"PHU.lst", "Phu.txt"}));
}

// The first dot of the name at 80: the list would take the place of the
// input, which the run holds open. The error is shown by the error display
// once the run has ended, and the window stays open.
void CollectorWindowTest::errorOfTheRunIsShown() {
  TempFolder folder;
  // 79 letters and the dot make 80 characters.
  const std::string name = std::string(79, 'E') + ".";
  const std::string text = "ann@p1.q2\r\n";
  WriteBytes(name, text);
  CollectorWindow form(disk_);
  form.show();
  QTest::keyClicks(form.fileNameEdit, QString::fromStdString(name));
  ModalCatcher catcher;
  Click(form.okButton);
  // Unlike a refused input, this error arises in the run, after the click has returned, so it is
  // waited for.
  QTRY_VERIFY(catcher.box().seen);
  QCOMPARE(catcher.box().text, QStringLiteral("I/O error 32."));
  QCOMPARE(catcher.box().icon, QMessageBox::Critical);
  QCOMPARE(form.state(), CollectorWindow::State::Failed);
  QVERIFY(form.isVisible());
  // After a failure no button is left to press, so the case closes the window itself at the end.
  QVERIFY(!form.okButton->isVisible());
  QVERIFY(!form.finishButton->isVisible());
  QVERIFY(!form.cancelButton->isVisible());
  QVERIFY(!form.doneLabel->isVisible());
  QVERIFY(!form.progressBar->isVisible());
  QCOMPARE(ReadBytes(name), text);
  // Neither a list nor a work file remains beside the input.
  QCOMPARE(FolderNames(), Names{name});
  form.close();
  QVERIFY(!form.isVisible());
}

namespace {

// The passes wait, half the input read, until the test lets them go on.
class HeldForm : public CollectorWindow {
 public:
  using CollectorWindow::CollectorWindow;
  // Atomic, because the test sets it while the passes read it on another thread.
  std::atomic<bool> goOn{false};

 protected:
  // Reports progress once, waits for goOn, then lets the real passes run, so the result is that of
  // an ordinary run.
  std::uint64_t RunPasses(const mailsieve::ProgressSink& progress) override {
    progress(run().InputSize() / 2);
    while (!goOn) QThread::msleep(5);
    return CollectorWindow::RunPasses(progress);
  }
};

}  // namespace

void CollectorWindowTest::longRunShowsProgressWithButtonsDisabled() {
  TempFolder folder;
  WriteBytes("mail.txt", "ann@p1.q2, bob@r3.s4\r\n");
  HeldForm form(disk_);
  form.show();
  QTest::keyClicks(form.fileNameEdit, QStringLiteral("mail"));
  QElapsedTimer clock;
  // Started before the click, so the time measured cannot be shorter than the bar's own delay.
  clock.start();
  Click(form.okButton);
  // No waiting here: the click itself must switch the state and disable the buttons, before any
  // further event is handled.
  QCOMPARE(form.state(), CollectorWindow::State::Running);
  for (QPushButton* button : {form.okButton, form.finishButton, form.cancelButton}) QVERIFY(!button->isEnabled());
  QVERIFY(!form.okButton->isVisible());
  QVERIFY(!form.cancelButton->isVisible());
  // The window answers while the passes run; the bar comes after half a second.
  QTRY_VERIFY(form.progressBar->isVisible());
  QVERIFY(clock.elapsed() >= 500);
  // The input has 22 bytes and the held run reports 11, which the bar shows as 500. The value is
  // polled, since it comes from the other thread.
  QTRY_COMPARE(form.progressBar->value(), 500);
  QCOMPARE(form.summaryLabel->text(), QString());
  // Lets the passes go on; until then the run cannot reach Done.
  form.goOn = true;
  QTRY_COMPARE(form.state(), CollectorWindow::State::Done);
  QVERIFY(!form.progressBar->isVisible());
  QVERIFY(form.finishButton->isVisible());
  QVERIFY(form.finishButton->isEnabled());
  QCOMPARE(form.summaryLabel->text(), QStringLiteral("Destination file is MAIL.lst. There are 2 recipients."));
}

// Makes the QApplication that widgets need and runs the slots. The moc file is included after it
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same file.
QTEST_MAIN(CollectorWindowTest)
#include "collector_window_test.moc"
