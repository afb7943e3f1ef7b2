// `albumsmith --build` and `--package`: "Luu ket qua" and "Ket thuc" from a
// shell, with no display, against the window doing the same by clicks.
#include <QDir>
#include <QtTest>
#include <filesystem>
#include <map>
#include <string>

#include "album_run.h"
#include "form1.h"
#include "headless_run.h"
#include "modal_catcher.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The real disk of these tests, as a program has one.
common::RealDisk testDisk;

}  // namespace

namespace {

namespace fs = std::filesystem;
using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::RunWithoutDisplay;
using common::testing::WriteBytes;

const QString kProgram = QStringLiteral(PROGRAM_PATH);

// Every path below `root`: a file with its bytes, a folder as "/".
std::map<std::string, std::string> Tree(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    tree[entry.path().lexically_relative(root).string()] =
        entry.is_directory() ? "/" : ReadBytes(entry.path().string());
  }
  return tree;
}

// A folder as a person would have it, below `root`.
void MakeAlbumFolder(const std::string& root) {
  for (const char* folder : {"images", "thumbs", "restools", "res"}) MakeFolder(root + "/" + folder);
  for (const char* name : {"Cat.GIF", "cat.jpg", "b.png"}) WriteBytes(root + "/images/" + name, name);
  for (const char* name : {"Cat.jpg", "cat.jpg", "b.png"}) WriteBytes(root + "/thumbs/" + name, name);
  WriteBytes(root + "/restools/home.gif", "home");
  WriteBytes(root + "/res/st.css", "css");
}

bool ClickAndWait(TForm1& form, QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  return QTest::qWaitFor([&] { return !form.running(); }, 20000);
}

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT

 private slots:
  // The same fields typed into the window or given as options write the same
  // pages, and package into the same album.
  void theCommandLineWritesWhatTheWindowWrites() {
    common::testing::TempFolder folder;
    MakeAlbumFolder("window");
    MakeAlbumFolder("shell");

    const auto built = RunWithoutDisplay(
        kProgram, {QStringLiteral("--build"), QStringLiteral("--title"), QStringLiteral("Đà Lạt"),
                   QStringLiteral("--source"), QStringLiteral("Me"), QStringLiteral("--speed"), QStringLiteral(" 1500"),
                   QStringLiteral("--home"), QStringLiteral("h"), QStringLiteral("--album"), QStringLiteral("a"),
                   QStringLiteral("--video"), QStringLiteral("v"), QStringLiteral("--album2"), QStringLiteral(" "),
                   QStringLiteral("--video2"), QStringLiteral("v2"), QStringLiteral("shell")});
    QCOMPARE(built.err, QString());
    QCOMPARE(built.out, QString::fromUtf8(albumsmith::kSecondaryReminder.data()) + QStringLiteral("\n"));
    QCOMPARE(built.exitCode, 0);

    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral("window")));
    {
      TForm1 form(testDisk);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.Edit4->setText(QStringLiteral("Đà Lạt"));
      form.Edit5->setText(QStringLiteral("Me"));
      QTest::mouseClick(form.RadioButton4, Qt::LeftButton);
      form.Edit7->setText(QStringLiteral(" 1500"));
      form.Edit2->setText(QStringLiteral("h"));
      form.Edit3->setText(QStringLiteral("a"));
      form.Edit6->setText(QStringLiteral("v"));
      form.Edit8->setText(QStringLiteral(" "));
      form.Edit9->setText(QStringLiteral("v2"));
      QVERIFY(ClickAndWait(form, form.Button1));
      QCOMPARE(form.Edit1->text().toStdString(), std::string(albumsmith::kSecondaryReminder));
    }
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(Tree("shell"), Tree("window"));
    QVERIFY(fs::exists("shell/Album") == false && fs::exists("shell/slideshow_2.html"));

    const auto packaged = RunWithoutDisplay(kProgram, {QStringLiteral("--package"), QStringLiteral("--album2"),
                                                       QStringLiteral(" "), QStringLiteral("shell")});
    QCOMPARE(packaged.err, QString());
    QCOMPARE(packaged.out, QString());
    QCOMPARE(packaged.exitCode, 0);
    QVERIFY(QDir::setCurrent(QStringLiteral("window")));
    {
      TForm1 form(testDisk);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.Edit8->setText(QStringLiteral(" "));
      QVERIFY(ClickAndWait(form, form.Button2));
      QVERIFY(!form.isVisible());
    }
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(Tree("shell"), Tree("window"));
    QVERIFY(fs::exists("shell/Album/thumbs/Cat.jpg") && fs::exists("shell/Album/thumbs/cat.jpg"));
    QVERIFY(fs::exists("shell/Album/slideshow_2.html"));
  }

  // Without options: the window's default fields and speed.
  void withoutOptionsTheWindowsDefaults() {
    common::testing::TempFolder folder;
    MakeAlbumFolder("window");
    MakeAlbumFolder("shell");
    const auto built = RunWithoutDisplay(kProgram, {QStringLiteral("--build")}, QStringLiteral("shell"));
    QCOMPARE(built.out, QString::fromUtf8(albumsmith::kMainReminder.data()) + QStringLiteral("\n"));
    QCOMPARE(built.exitCode, 0);
    const QString here = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QStringLiteral("window")));
    {
      TForm1 form(testDisk);
      form.show();
      QVERIFY(ClickAndWait(form, form.Button1));
    }
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(Tree("shell"), Tree("window"));
  }

  // An error goes to standard error as the error box words it, with exit 1;
  // a speed that is no number leaves the slideshow page as it was.
  void anErrorGoesToStandardError() {
    common::testing::TempFolder folder;
    MakeAlbumFolder(".");
    WriteBytes("slideshow.html", "mine");
    auto result = RunWithoutDisplay(kProgram, {QStringLiteral("--build"), QStringLiteral("--speed"), QStringLiteral("abc")});
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QStringLiteral("'abc' is not a valid integer value.\n"));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadBytes("slideshow.html"), std::string("mine"));
    QVERIFY(fs::exists("index.html"));

    MakeFolder("Album/images");
    result = RunWithoutDisplay(kProgram, {QStringLiteral("--package")});
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QStringLiteral("albumsmith: Album: I/O error 183\n\"Album\" already holds folders from an "
                                        "earlier packaging \u2014 move or rename it, then click \"Ket thuc\" "
                                        "again.\n"));
    QCOMPARE(result.exitCode, 1);
    QVERIFY(fs::exists("images/cat.jpg"));

    result = RunWithoutDisplay(kProgram, {QStringLiteral("--title"), QStringLiteral("x")});
    QCOMPARE(result.exitCode, 1);
  }
};

QTEST_MAIN(CommandTest)
#include "command_test.moc"

