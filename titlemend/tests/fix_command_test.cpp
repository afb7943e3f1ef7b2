// `titlemend --fix`: "Dong y" from a shell, with no display.
#include <QDir>
#include <QtTest>

#include "headless_run.h"
#include "test_support.h"

using common::testing::ReadBytes;
using common::testing::RunWithoutDisplay;
using common::testing::TempFolder;
using common::testing::WriteBytes;

namespace {

const QString kProgram = QStringLiteral(PROGRAM_PATH);

}  // namespace

class FixCommandTest : public QObject {
  Q_OBJECT

 private slots:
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
    QDir().mkdir(QStringLiteral("site"));
    const std::string at = pages.toStdString() + "/";
    WriteBytes(at + "a.htm", "<head><title>Old</title></head>\n<body>\n");
    WriteBytes(at + "b.2024.htm", "<title>\nOld\n</title>\n");
    WriteBytes("site/../outside.htm", "<title>Outside</title>");

    const auto result = RunWithoutDisplay(kProgram, arguments);
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, pages == QStringLiteral(".") ? QStringLiteral("3\n") : QStringLiteral("2\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadBytes(at + "a.htm"), std::string("<title>a</title>\r\n<body>\r\n"));
    QCOMPARE(ReadBytes(at + "b.2024.htm"), std::string("<title>b</title>\r\nOld\r\n"));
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
                                        "then click again.\n"));
  }
};

QTEST_GUILESS_MAIN(FixCommandTest)
#include "fix_command_test.moc"
