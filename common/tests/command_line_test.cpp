// A program's command line as a shell user meets it: with no display at all.
// The program is named by SUITE_PROGRAM (its path).
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "headless_run.h"

using common::testing::RunWithoutDisplay;

class CommandLineTest : public QObject {
  Q_OBJECT

 private:
  QString program_ = qEnvironmentVariable("SUITE_PROGRAM");
  QString name_ = QFileInfo(program_).fileName();

 private slots:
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
    QVERIFY2(result.err.startsWith(QStringLiteral("%1: %2\n").arg(name_, message)), qPrintable(result.err));
  }
};

QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
