// The start of a program, in process: what the command line asks for, and
// the folder it leaves the program in.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "common/real_disk.h"
#include "program_start.h"

namespace {

// Describes a program with one command, whose run stores its value through ranWith. A test can
// thus tell that the command ran and with what; the string must live as long as run may be called.
common::ProgramStart Program(std::string* ranWith) {
  return {.name = QStringLiteral("sample"),
          .description = QStringLiteral("A sample program."),
          .commands = {{.option = QStringLiteral("collect"),
                        .valueName = QStringLiteral("NAME"),
                        .description = QStringLiteral("Collect NAME."),
                        .run = [ranWith](common::Disk&, const std::string& value) {
                          *ranWith = value;
                          // Success as an exit code; the test that runs the command expects this 0
                          // back.
                          return 0;
                        }}},
          .makeWindow = {}};
}

// Restores the working folder that a test changes.
class KeepFolder {
 public:
  // QVERIFY and QCOMPARE leave the test function when they fail, so the restoring is done here,
  // where it happens on that way out too.
  ~KeepFolder() { QDir::setCurrent(folder_); }

 private:
  // Read when the object is made, so a KeepFolder must be declared before the call that changes
  // the folder.
  QString folder_ = QDir::currentPath();
};

}  // namespace

// Qt Test runs each private slot as a test of its own, and a slot whose name ends in _data
// supplies the rows for the slot it is named after. ReadCommandLine does more than parse: it also
// changes the working folder of the whole process, so a test that calls it first makes a
// KeepFolder.
class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void aFolderBecomesTheWorkingFolder() {
    KeepFolder keep;
    QTemporaryDir folder;
    std::string ranWith;
    const auto request = common::ReadCommandLine(Program(&ranWith), {QStringLiteral("sample"), folder.path()});
    // An empty exitCode means that the program should go on; a set one means that it should end
    // with that code.
    QVERIFY(!request.exitCode);
    QVERIFY(!request.chooseFolder);
    QCOMPARE(request.command, nullptr);
    // The temporary path may lead through a symbolic link, while the current path comes back
    // resolved, so the expected side is resolved as well.
    QCOMPARE(QDir::currentPath(), QDir(folder.path()).canonicalPath());
  }

  void noArgumentKeepsTheWorkingFolder() {
    KeepFolder keep;
    const QString before = QDir::currentPath();
    std::string ranWith;
    const auto request = common::ReadCommandLine(Program(&ranWith), {QStringLiteral("sample")});
    QVERIFY(!request.exitCode);
    QVERIFY(!request.chooseFolder);
    QCOMPARE(QDir::currentPath(), before);
  }

  void chooseFolderAsksOnlyWithoutAFolder() {
    KeepFolder keep;
    QTemporaryDir folder;
    std::string ranWith;
    const auto program = Program(&ranWith);
    QVERIFY(
        common::ReadCommandLine(program, {QStringLiteral("sample"), QStringLiteral("--choose-folder")}).chooseFolder);
    // With a folder on the command line there is nothing left to ask: the folder is entered and
    // chooseFolder stays false.
    const auto request =
        common::ReadCommandLine(program, {QStringLiteral("sample"), QStringLiteral("--choose-folder"), folder.path()});
    QVERIFY(!request.exitCode);
    QVERIFY(!request.chooseFolder);
    QCOMPARE(QDir::currentPath(), QDir(folder.path()).canonicalPath());
  }

  void aCommandIsFoundWithItsValue() {
    KeepFolder keep;
    std::string ranWith;
    const auto request = common::ReadCommandLine(
        Program(&ranWith), {QStringLiteral("sample"), QStringLiteral("--collect"), QStringLiteral("my list")});
    QVERIFY(!request.exitCode);
    QVERIFY(request.command != nullptr);
    QCOMPARE(request.commandValue, QStringLiteral("my list"));
    common::RealDisk disk;
    QCOMPARE(request.command->run(disk, request.commandValue.toStdString()), 0);
    QCOMPARE(ranWith, std::string("my list"));
  }

  // A command's further options come with their values; one not given is
  // absent, and one given without its command is refused.
  void aCommandsOptionsComeWithTheirValues() {
    KeepFolder keep;
    std::string ranWith;
    common::ProgramStart program = Program(&ranWith);
    common::CommandOptions seen;
    // This command has no plain run, only runWithOptions, so the result and the options checked
    // below can come only from there.
    program.commands.push_back({.option = QStringLiteral("build"),
                                .valueName = {},
                                .description = QStringLiteral("Build."),
                                .run = {},
                                .options = {{QStringLiteral("title"), QStringLiteral("TEXT"), QStringLiteral("T.")},
                                            {QStringLiteral("speed"), QStringLiteral("MS"), QStringLiteral("S.")}},
                                .runWithOptions = [&seen](common::Disk&, const std::string&, const common::CommandOptions& given) {
                                  seen = given;
                                  // Not 0, so that the comparison below shows this very code
                                  // coming back through RunCommand.
                                  return 3;
                                }});
    const auto request = common::ReadCommandLine(
        program, {QStringLiteral("sample"), QStringLiteral("--build"), QStringLiteral("--title"), QStringLiteral("Đà Lạt")});
    QVERIFY(!request.exitCode);
    QCOMPARE(request.command, &program.commands.back());
    common::RealDisk disk;
    QCOMPARE(common::RunCommand(QStringLiteral("sample"), request, disk), 3);
    // Only the given option is in the map: "speed" has no entry at all, not an empty one.
    QCOMPARE(seen, (common::CommandOptions{{"title", "Đà Lạt"}}));
    QCOMPARE(common::ReadCommandLine(program, {QStringLiteral("sample"), QStringLiteral("--title"), QStringLiteral("x")})
                 .exitCode,
             std::optional<int>(1));
    // Here a command is given, but "speed" belongs to "build" and not to "collect". Being known to
    // some command is not enough.
    QCOMPARE(common::ReadCommandLine(program, {QStringLiteral("sample"), QStringLiteral("--collect"),
                                               QStringLiteral("x"), QStringLiteral("--speed"), QStringLiteral("1")})
                 .exitCode,
             std::optional<int>(1));
  }

  void aCommandDoesNotChooseAFolder() {
    KeepFolder keep;
    std::string ranWith;
    const auto request = common::ReadCommandLine(
        Program(&ranWith), {QStringLiteral("sample"), QStringLiteral("--collect"), QStringLiteral("x"),
                            QStringLiteral("--choose-folder")});
    // The command has its value "x", so it is the added --choose-folder that gets the line
    // refused.
    QCOMPARE(request.exitCode, std::optional<int>(1));
  }

  // Every item of the command line comes back as the very bytes given, text
  // or not; valid UTF-8 reads as its characters.
  void theArgumentsKeepTheirBytes_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");  // what it reads as, when it is text
    QTest::newRow("ascii") << QByteArray("my list") << QStringLiteral("my list");
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9 \xf0\x9f\x93\x81") << QStringLiteral("caf\u00e9 \U0001F4C1");
    // From here on the text is a null QString, which marks bytes that are not valid UTF-8. 0xFF
    // occurs nowhere in UTF-8, and 0xC3 lacks the byte that must follow it.
    QTest::newRow("latin-1 byte") << QByteArray("d\xff") << QString();
    QTest::newRow("cut sequence") << QByteArray("a\xc3") << QString();
    // Two and three bytes spelling "/", which UTF-8 allows only as the single byte 0x2F. Reading
    // them as "/" would lose the bytes given.
    QTest::newRow("overlong") << QByteArray("\xc0\xaf\xe0\x80\xaf") << QString();
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xbf") << QString();
    // The first three bytes would encode the surrogate U+DCFF, which UTF-8 forbids, and a bare
    // 0xFF follows. Both must come back as they were, without one being taken for the other.
    QTest::newRow("byte like an escape") << QByteArray("\xed\xb3\xbf\xff") << QString();
  }

  void theArgumentsKeepTheirBytes() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const char* argv[] = {"sample", bytes.constData()};
    const QStringList arguments = common::ArgumentsAsGiven(2, argv);
    QCOMPARE(arguments.size(), 2);
    // Rows without a text skip only this comparison; their bytes are still checked below.
    if (!text.isNull()) QCOMPARE(arguments[1], text);
    QCOMPARE(common::ArgumentBytes(arguments[1]), bytes.toStdString());
  }

  void aFolderThatIsNoTextIsEntered() {
    KeepFolder keep;
    QTemporaryDir folder;
    // Built as bytes from the start, since the last part is not valid UTF-8 and need not survive a
    // trip through QString.
    const QByteArray inside = QFile::encodeName(folder.path()) + "/d\xff";
    QVERIFY(::mkdir(inside.constData(), 0755) == 0);
    std::string ranWith;
    const char* argv[] = {"sample", inside.constData(), "--collect", "caf\xe9"};
    const auto request = common::ReadCommandLine(Program(&ranWith), common::ArgumentsAsGiven(4, argv));
    QVERIFY(!request.exitCode);
    QCOMPARE(common::ArgumentBytes(request.commandValue), std::string("caf\xe9"));
    struct stat here {}, there {};
    QVERIFY(::stat(".", &here) == 0 && ::stat(inside.constData(), &there) == 0);
    // Compares the folders themselves by inode number, because comparing paths would mean turning
    // the name into text.
    QCOMPARE(here.st_ino, there.st_ino);
  }
};

// Starts the tests with a core application only, so they need no display. The include below brings
// in the code moc generates for the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
