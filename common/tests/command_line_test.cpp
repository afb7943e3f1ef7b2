// A program's command line as a shell user meets it: with no display at all.
// The program is named by SUITE_PROGRAM (its path).
#include <QDir>
#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "headless_run.h"

using common::testing::RunWithoutDisplay;

// Each test starts the real program as a child process and judges it from outside, by its exit
// code, its two output streams or its entries in /proc. The expected texts are built from the
// program's own file name, so the same tests serve each program that SUITE_PROGRAM may name.
class CommandLineTest : public QObject {
  Q_OBJECT

 private:
  QString program_ = qEnvironmentVariable("SUITE_PROGRAM");
  // Members are initialised in the order they are declared, so this must stay below program_,
  // which it reads.
  QString name_ = QFileInfo(program_).fileName();

 private slots:
  // When this check fails Qt Test runs none of the tests, which saves a row of misleading
  // failures.
  void initTestCase() { QVERIFY2(QFileInfo(program_).isExecutable(), "SUITE_PROGRAM names no program"); }

  void versionPrintsAndEnds() {
    const auto result = RunWithoutDisplay(program_, {QStringLiteral("--version")});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("%1 %2\n").arg(name_, QStringLiteral(SUITE_VERSION)));
    QCOMPARE(result.err, QString());
  }

  void helpPrintsAndEnds() {
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
      const auto result = RunWithoutDisplay(program_, {option});
      QCOMPARE(result.exitCode, 0);
      // Only the first line is fixed word for word; the rest need only mention the names looked
      // for below.
      QVERIFY2(result.out.startsWith(QStringLiteral("Usage: %1 [options] [FOLDER]\n").arg(name_)),
               qPrintable(result.out));
      for (const char* named : {"--choose-folder", "--version", "FOLDER"}) {
        QVERIFY2(result.out.contains(QString::fromLatin1(named)), named);
      }
      QCOMPARE(result.err, QString());
    }
  }

  void badCommandLinesAreRefused_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--frobnicate")}
                                    << QStringLiteral("Unknown option 'frobnicate'.");
    QTest::newRow("two folders") << QStringList{QStringLiteral("."), QStringLiteral(".")}
                                 << QStringLiteral("only one folder may be given");
    // The test runs in a new empty folder, so this relative name can't exist there.
    QTest::newRow("missing folder") << QStringList{QStringLiteral("no such folder")}
                                    << QStringLiteral("no such folder: No such file or directory");
  }

  void badCommandLinesAreRefused() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir folder;
    const auto result = RunWithoutDisplay(program_, arguments, folder.path());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    // The message must be the first line of the error output, after the program's name; more lines
    // may follow it.
    QVERIFY2(result.err.startsWith(QStringLiteral("%1: %2\n").arg(name_, message)), qPrintable(result.err));
  }

  // The program that a shell starts loads no Qt library at all: its
  // commands never wait for a toolkit's libraries to load.
  void needsNoQtLibrary() {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program_});
    QVERIFY(ldd.waitForFinished(30000));
    QCOMPARE(ldd.exitCode(), 0);
    const QString needed = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    // Shows that ldd really listed libraries; without this, empty output would pass the next
    // check.
    QVERIFY2(needed.contains(QStringLiteral("libc.so")), qPrintable(needed));
    QVERIFY2(!needed.contains(QStringLiteral("libQt")), qPrintable(needed));
  }

  // Without a command the window's program takes the program's place, in
  // the folder given.
  void withoutACommandTheWindowsProgramTakesOver() {
    QTemporaryDir folder;
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets the window's program start on a machine with no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    run.setProcessEnvironment(environment);
    run.start(program_, {folder.path()});
    QVERIFY(run.waitForStarted());
    const QString exe = QStringLiteral("/proc/%1/exe").arg(run.processId());
    const QString cwd = QStringLiteral("/proc/%1/cwd").arg(run.processId());
    // The process number stays the same throughout, so this link changes only if the program
    // replaces itself by exec; starting the window as a child would fail here. The change takes a
    // moment, hence the polling.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(exe).symLinkTarget(), program_ + QStringLiteral("-window"), 20000);
    // The link in /proc shows the path with symbolic links resolved, so the expected path is
    // resolved too.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(cwd).symLinkTarget(), QFileInfo(folder.path()).canonicalFilePath(), 20000);
    // The window would stay open waiting for a user, so the test ends it by force.
    run.kill();
    run.waitForFinished();
  }

  // The window's program is started without a command; given one, it does
  // nothing and names the program that runs it.
  void theWindowsProgramRefusesCommands() {
    // One command for each program that has any; a program not listed here skips the test.
    const QMap<QString, QStringList> commands = {
        {QStringLiteral("albumsmith"), {QStringLiteral("--build")}},
        {QStringLiteral("mailsieve"), {QStringLiteral("--collect"), QStringLiteral("mail")}},
        {QStringLiteral("titlemend"), {QStringLiteral("--fix")}},
    };
    if (!commands.contains(name_)) QSKIP("the program has no command");
    // The folder holds a page and a text with an address, so that a command wrongly carried out
    // has input to work on and would leave a trace.
    QTemporaryDir folder;
    QFile page(folder.filePath(QStringLiteral("a.htm")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<title>x</title>\n");
    page.close();
    QFile text(folder.filePath(QStringLiteral("mail.txt")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("a@b.cd\n");
    text.close();
    // Hidden entries are listed too, so that a work file left behind also shows as a difference.
    const QStringList before = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QStringList command = commands.value(name_);
    const auto result = RunWithoutDisplay(program_ + QStringLiteral("-window"), command, folder.path());
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    // Only the option itself is named: for mailsieve the text is run "mailsieve --collect"
    // instead, without the "mail" that followed it.
    QVERIFY2(result.err.contains(QStringLiteral("run \"%1 %2\" instead").arg(name_, command.first())),
             qPrintable(result.err));
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(page.open(QIODevice::ReadOnly));
    // The same names could still hide a page rewritten in place, so its bytes are compared as
    // well.
    QCOMPARE(page.readAll(), QByteArray("<title>x</title>\n"));
  }

  // A program copied away from the suite's other files says what is missing.
  void withoutItsWindowsProgramItSaysSo() {
    QTemporaryDir folder;
    // The copy keeps its name but has no "-window" program beside it in the new folder.
    const QString copy = folder.filePath(name_);
    QVERIFY(QFile::copy(program_, copy));
    const auto result = RunWithoutDisplay(copy, {}, folder.path());
    QCOMPARE(result.exitCode, 1);
    // The start and the system's reason are checked apart, which leaves the wording between them
    // free.
    QVERIFY2(result.err.startsWith(QStringLiteral("%1: can't start its window, ").arg(name_)), qPrintable(result.err));
    QVERIFY2(result.err.contains(QStringLiteral("No such file or directory")), qPrintable(result.err));
  }
};

// Makes a QCoreApplication, so the test program itself needs no display either.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
