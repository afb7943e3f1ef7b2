// `titlemend --fix`: "Dong y" from a shell, with no display.
#include <QDir>
#include <QtTest>
#include <sys/stat.h>

#include "headless_run.h"
#include "test_support.h"

using common::testing::MakeFolder;
using common::testing::ReadBytes;
using common::testing::RunOptions;
using common::testing::RunWithBytes;
using common::testing::RunWithoutDisplay;
using common::testing::TempFolder;
using common::testing::WriteBytes;

namespace {

// Starts the built program as a process of its own and compares its standard output, error output,
// exit code and the bytes of the pages. Each test opens a TempFolder first, because the paths it
// then writes and reads are relative. A good run prints the number of pages and ends with 0; a
// failed one prints no count, explains itself on the error output and ends with 1.
const QString kProgram = QStringLiteral(PROGRAM_PATH);
const std::string kProgramPath = PROGRAM_PATH;

}  // namespace

class FixCommandTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this function for its rows, then runs the test of the same name without _data
  // once for each row.
  void fixesThePagesOfTheFolderGiven_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("pages");  // the folder of the pages, from the folder run in
    QTest::newRow("working folder") << QStringList{QStringLiteral("--fix")} << QStringLiteral(".");
    QTest::newRow("folder before") << QStringList{QStringLiteral("site"), QStringLiteral("--fix")}
                                   << QStringLiteral("site");
    QTest::newRow("folder after") << QStringList{QStringLiteral("--fix"), QStringLiteral("site")}
                                  << QStringLiteral("site");
  }

  void fixesThePagesOfTheFolderGiven() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, pages);
    TempFolder folder;
    // Needed in the working folder row too, since the path site/../outside.htm below is resolved
    // through site.
    QDir().mkdir(QStringLiteral("site"));
    const std::string at = pages.toStdString() + "/";
    WriteBytes(at + "a.htm", "<head><title>Old</title></head>\n<body>\n");
    WriteBytes(at + "b.2024.htm", "<title>\nOld\n</title>\n");
    WriteBytes("site/../outside.htm", "<title>Outside</title>");

    const auto result = RunWithoutDisplay(kProgram, arguments);
    QCOMPARE(result.err, QString());
    // In the working folder outside.htm is a page as well, so a.htm, b.2024.htm and outside.htm
    // make 3; in site there are 2. Folders below the one given are not entered.
    QCOMPARE(result.out, pages == QStringLiteral(".") ? QStringLiteral("3\n") : QStringLiteral("2\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadBytes(at + "a.htm"), std::string("<head><title>a</title></head>\r\n<body>\r\n"));
    QCOMPARE(ReadBytes(at + "b.2024.htm"), std::string("<title>b</title>\r\n"));
    if (pages != QStringLiteral(".")) QCOMPARE(ReadBytes("outside.htm"), std::string("<title>Outside</title>"));
  }

  void aFailureIsReportedAsTheErrorBoxWordsIt() {
    TempFolder folder;
    QDir().mkdir(QStringLiteral("dir.htm"));  // a folder matches the pattern and can't be read as a page
    const auto result = RunWithoutDisplay(kProgram, {QStringLiteral("--fix")});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QStringLiteral("titlemend: dir.htm: file access denied\n"
                                        "No access to \"dir.htm\": it is read-only, not a plain file, or in a folder "
                                        "you may not write. Fix its permissions (chmod u+w) or remove the odd entry, "
                                        "then run it again.\n"));
  }

  // A folder's name is the bytes given, whatever they are as text.
  void aFolderNameThatIsNoTextIsTakenAsGiven() {
    TempFolder folder;
    MakeFolder("d\xff");
    WriteBytes("d\xff/a.htm", "<title>Old</title>\n");
    // The byte 0xff is not valid UTF-8, so the name goes as raw bytes and not through a QString,
    // which could change it.
    const auto result = RunWithBytes(kProgramPath, {"--fix", "d\xff"});
    QCOMPARE(result.err, std::string());
    QCOMPARE(result.out, std::string("1\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadBytes("d\xff/a.htm"), std::string("<title>a</title>\r\n"));
  }

  // A folder that can't be listed is no empty folder: the run fails.
  void anUnreadableFolderIsAFailure() {
    TempFolder folder;
    MakeFolder("closed");
    WriteBytes("closed/a.htm", "<title>Old</title>\n");
    // Mode 0333 leaves out the read bit alone: listing is refused, while a.htm can still be opened
    // by its name, as the last check of this test does.
    QCOMPARE(chmod("closed", 0333), 0);  // entered, but not listed
    // Root may list a folder whatever its mode, so the program must run without those rights; exit
    // code -2 tells that they could not be dropped, and the test is skipped.
    const auto result = RunWithBytes(kProgramPath, {"closed", "--fix"}, RunOptions{.outputFile = {}, .withoutRoot = true});
    if (result.exitCode == -2) QSKIP("the rights of root can't be dropped here");
    const std::string closed = QDir::currentPath().toStdString() + "/closed";
    QCOMPARE(result.err, "titlemend: file access denied\nThe folder \"" + closed +
                             "\" can't be read: you may not list what it holds. Fix its permissions (chmod u+rx \"" +
                             closed + "\"), then run it again.\n");
    QCOMPARE(result.out, std::string());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadBytes("closed/a.htm"), std::string("<title>Old</title>\n"));
  }

  // A count that can't be written out is lost: that is a failure too.
  void aResultThatCannotBeWrittenIsAFailure() {
    TempFolder folder;
    WriteBytes("a.htm", "<title>Old</title>\n");
    // On Linux each write to /dev/full fails with "no space left", so the run itself succeeds and
    // only the printing of its count fails.
    const auto result = RunWithBytes(kProgramPath, {"--fix"}, RunOptions{.outputFile = "/dev/full"});
    QCOMPARE(result.err, std::string("titlemend: disk full\n"
                                     "The result could not be written to standard output: its disk (or your quota) "
                                     "is full. The run's files are written; free some space or send the output "
                                     "elsewhere, then run it again.\n"));
    QCOMPARE(result.exitCode, 1);
  }
};

// The runner gets a QCoreApplication, so the test needs no display either.
QTEST_GUILESS_MAIN(FixCommandTest)
#include "fix_command_test.moc"
