// `albumsmith --build` and `--package`: "Luu ket qua" and "Ket thuc" from a
// shell, with no display, against the window doing the same by clicks.
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QtTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "album_run.h"
#include "packaging.h"
#include "common/real_disk.h"
#include "album_window.h"
#include "headless_run.h"
#include "modal_catcher.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using common::testing::FolderNames;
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

// A folder as a person would have it, below `root`: every thumbnail there
// (Cat.GIF's is Cat.GIF.jpg, since cat.jpg is a picture), and a Cat.jpg
// beside them that no page links.
void MakeAlbumFolder(const std::string& root) {
  for (const char* folder : {"images", "thumbs", "restools", "res"}) MakeFolder(root + "/" + folder);
  for (const char* name : {"Cat.GIF", "cat.jpg", "b.png"}) WriteBytes(root + "/images/" + name, name);
  for (const char* name : {"Cat.GIF.jpg", "Cat.jpg", "cat.jpg", "b.png"}) WriteBytes(root + "/thumbs/" + name, name);
  WriteBytes(root + "/restools/home.gif", "home");
  WriteBytes(root + "/res/st.css", "css");
}

// A JPEG of `width` x `height`, as a camera makes it: an EXIF block right
// after its start that holds a small preview JPEG of its own.
std::string CameraJpeg(int width, int height) {
  const auto encode = [](const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
  };
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const std::string preview = encode(image.scaled(width / 8, height / 8));
  const std::string main = encode(image);
  // A TIFF header with an empty first directory, then the preview's bytes.
  const std::string body = std::string("Exif\0\0MM\0\x2a\0\0\0\x08\0\0\0\0\0\0", 20) + preview;
  const std::size_t length = body.size() + 2;
  std::string app1 = "\xff\xe1";
  app1 += static_cast<char>(length >> 8);
  app1 += static_cast<char>(length & 0xff);
  return main.substr(0, 2) + app1 + body + main.substr(2);
}

// The program started in the working folder without a display, not waited for.
std::unique_ptr<QProcess> Start(const QStringList& arguments) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(QString::fromLatin1(name));
  auto process = std::make_unique<QProcess>();
  process->setProcessEnvironment(environment);
  process->start(kProgram, arguments);
  return process;
}

bool ClickAndWait(AlbumWindow& form, QPushButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
  return QTest::qWaitFor([&] { return !form.running(); }, 20000);
}

}  // namespace

class CommandTest : public QObject {
  Q_OBJECT

  // The windows' disk, as the program's start gives it.
  common::RealDisk disk_;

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
      AlbumWindow form(disk_);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.titleEdit->setText(QStringLiteral("Đà Lạt"));
      form.sourceEdit->setText(QStringLiteral("Me"));
      QTest::mouseClick(form.otherSpeedRadio, Qt::LeftButton);
      form.speedEdit->setText(QStringLiteral(" 1500"));
      form.homePageEdit->setText(QStringLiteral("h"));
      form.albumPageEdit->setText(QStringLiteral("a"));
      form.videoPageEdit->setText(QStringLiteral("v"));
      form.secondaryAlbumPageEdit->setText(QStringLiteral(" "));
      form.secondaryVideoPageEdit->setText(QStringLiteral("v2"));
      QVERIFY(ClickAndWait(form, form.saveButton));
      QCOMPARE(form.statusEdit->text().toStdString(), std::string(albumsmith::kSecondaryReminder));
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
      AlbumWindow form(disk_);
      form.show();
      QVERIFY(QTest::qWaitForWindowExposed(&form));
      form.secondaryAlbumPageEdit->setText(QStringLiteral(" "));
      QVERIFY(ClickAndWait(form, form.finishButton));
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
      AlbumWindow form(disk_);
      form.show();
      QVERIFY(ClickAndWait(form, form.saveButton));
    }
    QVERIFY(QDir::setCurrent(here));
    QCOMPARE(Tree("shell"), Tree("window"));
  }

  // Damaged pictures: one cut short in the middle, one cut inside its header
  // after the preview (whose end marker the decoder gets to read), and one
  // whose data is spoilt but whole. The run succeeds; the two that can't be
  // read get no thumbnail and are named, the spoilt one gets its thumbnail,
  // and Qt's own messages on them stay off standard error.
  void damagedPicturesAreNamedWithoutQtsMessages() {
    common::testing::TempFolder folder;
    MakeFolder("images");
    const std::string whole = CameraJpeg(800, 600);
    const std::size_t scan = whole.rfind("\xff\xda");
    const std::size_t header = whole.find("\xff\xdb", whole.find("\xff\xd9"));
    QVERIFY(scan != std::string::npos && header != std::string::npos && header < scan);
    WriteBytes("images/whole.jpg", whole);
    WriteBytes("images/half.jpg", whole.substr(0, scan + (whole.size() - scan) / 2));
    WriteBytes("images/header.jpg", whole.substr(0, header + 20));
    std::string spoilt = whole;
    spoilt.replace(scan + 40, 200, std::string(200, '\x55'));
    WriteBytes("images/spoilt.jpg", spoilt);

    const auto built = RunWithoutDisplay(kProgram, {QStringLiteral("--build")});
    QCOMPARE(built.err, QStringLiteral("albumsmith: half.jpg: no thumbnail made (not a picture that can be read)\n"
                                       "albumsmith: header.jpg: no thumbnail made (not a picture that can be read)\n"));
    QCOMPARE(built.out, QString::fromUtf8(albumsmith::kMainReminder.data()) + QStringLiteral("\n"));
    QCOMPARE(built.exitCode, 0);
    QVERIFY(fs::exists("thumbs/whole.jpg") && fs::exists("thumbs/spoilt.jpg"));
    QVERIFY(!fs::exists("thumbs/half.jpg") && !fs::exists("thumbs/header.jpg"));
    QVERIFY(fs::exists("images/header.html") && fs::exists("slideshow.html"));
  }

  // Hostile pictures under the album's names (SVG naming a file outside the
  // folder, a fan-out of <use>, text; an icon; a tall BMP and a GIF strip cut
  // short; progressive JPEG headers of gigapixels): each is named, the one
  // too big as such, and the run writes its pages.
  void hostilePicturesAreNamedAndTheRunGoesOn() {
    common::testing::TempFolder folder;
    MakeFolder("images");
    for (const char* name : {"outside.jpg", "fanout.png", "text.gif", "icon.bmp", "tall.bmp", "strip.gif",
                             "progressive20000.jpg", "progressive40000.jpg"}) {
      QVERIFY(fs::copy_file(fs::path(PICTURES_DIR) / name, fs::path("images") / name));
    }
    WriteBytes("images/whole.jpg", CameraJpeg(80, 60));
    const auto built = RunWithoutDisplay(kProgram, {QStringLiteral("--build")});
    const QString unreadable = QStringLiteral(": no thumbnail made (not a picture that can be read)\n");
    QCOMPARE(built.err, QStringLiteral("albumsmith: strip.gif") + unreadable + QStringLiteral("albumsmith: text.gif") +
                            unreadable + QStringLiteral("albumsmith: outside.jpg") + unreadable +
                            QStringLiteral("albumsmith: progressive20000.jpg") + unreadable +
                            QStringLiteral("albumsmith: progressive40000.jpg: no thumbnail made (too big to decode "
                                           "within the memory of the run)\n") +
                            QStringLiteral("albumsmith: icon.bmp") + unreadable + QStringLiteral("albumsmith: tall.bmp") +
                            unreadable + QStringLiteral("albumsmith: fanout.png") + unreadable);
    QCOMPARE(built.exitCode, 0);
    QCOMPARE(FolderNames("thumbs"), std::vector<std::string>{"whole.jpg"});
    QVERIFY(fs::exists("images/outside.html") && fs::exists("index.html"));
  }

  // The thumbnails' maker is a module of the suite: a program copied away
  // from it says so when it has thumbnails to make, before it writes
  // anything, and does the rest without it.
  void withoutItsPictureModuleAThumbnailToMakeIsAnError() {
    common::testing::TempFolder folder;
    MakeFolder("images");
    MakeFolder("bin");
    WriteBytes("images/whole.jpg", CameraJpeg(80, 60));
    const QString copy = QStringLiteral("bin/albumsmith");
    QVERIFY(QFile::copy(kProgram, copy));
    auto result = RunWithoutDisplay(copy, {QStringLiteral("--build")});
    QVERIFY2(result.err.startsWith(QStringLiteral("albumsmith can't make thumbnails without its picture module: ")),
             qPrintable(result.err));
    QCOMPARE(result.exitCode, 1);
    QVERIFY(!fs::exists("thumbs") && !fs::exists("index.html"));
    MakeFolder("thumbs");
    WriteBytes("thumbs/whole.jpg", "thumbnail");
    result = RunWithoutDisplay(copy, {QStringLiteral("--build")});
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(fs::exists("index.html") && fs::exists("images/whole.html"));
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
                                        "earlier packaging \u2014 move or rename it, then run it again.\n"));
    QCOMPARE(result.exitCode, 1);
    QVERIFY(fs::exists("images/cat.jpg"));

    result = RunWithoutDisplay(kProgram, {QStringLiteral("--title"), QStringLiteral("x")});
    QCOMPARE(result.exitCode, 1);
  }

  // Two runs started at once in one folder take turns: while another holds
  // the folder (here the test itself), each waits, says so and changes
  // nothing; then one runs after the other. --build beside --package gives
  // an album of every picture with its page and the index of them all,
  // whichever went first; two --build make every thumbnail once, without an
  // error on one the other made.
  void twoRunsInOneFolderTakeTurns() {
    constexpr int kPictures = 200;
    const QString waiting = QStringLiteral("albumsmith: waiting for the other run\n");
    for (const bool package : {true, false}) {
      common::testing::TempFolder folder;
      MakeFolder("images");
      const std::string picture = CameraJpeg(80, 60);
      for (int k = 0; k < kPictures; ++k) WriteBytes("images/p" + std::to_string(k) + ".jpg", picture);
      if (package) QCOMPARE(RunWithoutDisplay(kProgram, {QStringLiteral("--build")}).exitCode, 0);
      const auto before = Tree(".");

      auto lock = std::make_unique<std::unique_ptr<common::FolderLock>>();
      QCOMPARE(disk_.LockFolder("", *lock), 0);
      auto first = Start({QStringLiteral("--build")});
      auto second = Start({package ? QStringLiteral("--package") : QStringLiteral("--build")});
      QTest::qWait(700);
      QCOMPARE(first->state(), QProcess::Running);
      QCOMPARE(second->state(), QProcess::Running);
      QVERIFY(Tree(".") == before);
      lock.reset();
      QVERIFY(first->waitForFinished(30000) && second->waitForFinished(30000));
      QCOMPARE(first->exitCode(), 0);
      QCOMPARE(second->exitCode(), 0);
      QCOMPARE(QString::fromUtf8(first->readAllStandardError()), waiting);
      QCOMPARE(QString::fromUtf8(second->readAllStandardError()), waiting);

      const std::string album = package ? "Album/" : "";
      const std::string index = ReadBytes(album + "index.html");
      for (int k = 0; k < kPictures; ++k) {
        const std::string name = "p" + std::to_string(k);
        QVERIFY2(fs::exists(album + "images/" + name + ".jpg") && fs::exists(album + "images/" + name + ".html") &&
                     fs::exists(album + "thumbs/" + name + ".jpg"),
                 name.c_str());
        QVERIFY(index.find("thumbs/" + name + ".jpg") != std::string::npos);
      }
      QVERIFY(!fs::exists(albumsmith::kPackagingJournal.data()));
    }
  }
};

QTEST_MAIN(CommandTest)
#include "command_test.moc"
