// The start of a program, in process: what the command line asks for, and
// the folder it leaves the program in.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "program_start.h"

namespace {

common::ProgramStart Program(std::string* ranWith) {
  return {.name = QStringLiteral("sample"),
          .description = QStringLiteral("A sample program."),
          .commands = {{.option = QStringLiteral("collect"),
                        .valueName = QStringLiteral("NAME"),
                        .description = QStringLiteral("Collect NAME."),
                        .run = [ranWith](const std::string& value) {
                          *ranWith = value;
                          return 0;
                        }}},
          .makeWindow = {}};
}

// Restores the working folder that a test changes.
class KeepFolder {
 public:
  ~KeepFolder() { QDir::setCurrent(folder_); }

 private:
  QString folder_ = QDir::currentPath();
};

}  // namespace

class ProgramStartTest : public QObject {
  Q_OBJECT

 private slots:
  void aFolderBecomesTheWorkingFolder() {
    KeepFolder keep;
    QTemporaryDir folder;
    std::string ranWith;
    const auto request = common::ReadCommandLine(Program(&ranWith), {QStringLiteral("sample"), folder.path()});
    QVERIFY(!request.exitCode);
    QVERIFY(!request.chooseFolder);
    QCOMPARE(request.command, nullptr);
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
    QCOMPARE(request.command->run(request.commandValue.toStdString()), 0);
    QCOMPARE(ranWith, std::string("my list"));
  }

  // A command's further options come with their values; one not given is
  // absent, and one given without its command is refused.
  void aCommandsOptionsComeWithTheirValues() {
    KeepFolder keep;
    std::string ranWith;
    common::ProgramStart program = Program(&ranWith);
    common::CommandOptions seen;
    program.commands.push_back({.option = QStringLiteral("build"),
                                .valueName = {},
                                .description = QStringLiteral("Build."),
                                .run = {},
                                .options = {{QStringLiteral("title"), QStringLiteral("TEXT"), QStringLiteral("T.")},
                                            {QStringLiteral("speed"), QStringLiteral("MS"), QStringLiteral("S.")}},
                                .runWithOptions = [&seen](const std::string&, const common::CommandOptions& given) {
                                  seen = given;
                                  return 3;
                                }});
    const auto request = common::ReadCommandLine(
        program, {QStringLiteral("sample"), QStringLiteral("--build"), QStringLiteral("--title"), QStringLiteral("Đà Lạt")});
    QVERIFY(!request.exitCode);
    QCOMPARE(request.command, &program.commands.back());
    QCOMPARE(common::RunCommand(request), 3);
    QCOMPARE(seen, (common::CommandOptions{{"title", "Đà Lạt"}}));
    QCOMPARE(common::ReadCommandLine(program, {QStringLiteral("sample"), QStringLiteral("--title"), QStringLiteral("x")})
                 .exitCode,
             std::optional<int>(1));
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
    QCOMPARE(request.exitCode, std::optional<int>(1));
  }
};

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
