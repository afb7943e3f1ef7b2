// `mailsieve --collect NAME`: the window's run from a shell, with no display.
#include <QDir>
#include <QtTest>

#include <cstdio>
#include <string>
#include <vector>

#include "headless_run.h"
#include "test_support.h"

using common::testing::FolderNames;
using common::testing::ReadBytes;
using common::testing::RunOptions;
using common::testing::RunWithBytes;
using common::testing::RunWithoutDisplay;
using common::testing::TempFolder;
using common::testing::WriteBytes;

namespace {

using Names = std::vector<std::string>;

// The build must define PROGRAM_PATH as a string literal, which QStringLiteral requires. The path
// is kept in two types because RunWithBytes takes its arguments as plain bytes.
const QString kProgram = QStringLiteral(PROGRAM_PATH);
const std::string kProgramPath = PROGRAM_PATH;

}  // namespace

class CollectCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void collectsAsTheWindowDoes() {
    TempFolder folder;
    // Covers capitals folded to small letters, an address met twice and a full stop after the last
    // one, so four finds give three recipients.
    WriteBytes("mail.txt", "To: Ann.Lee@P1.Q2, bob@r3.s4\nBob Ray, bob@r3.s4\nwrite to carol@t5.u6.\n");
    const auto result = RunWithoutDisplay(kProgram, {QStringLiteral("--collect"), QStringLiteral("mail")});
    // QCOMPARE leaves the test at the first mismatch; with the error text compared first, a failed
    // run shows its reason and not just an exit code.
    QCOMPARE(result.err, QString());
    QCOMPARE(result.out, QStringLiteral("Destination file is MAIL.lst. There are 3 recipients.\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadBytes("MAIL.lst"), std::string("ann.lee@p1.q2\r\nbob@r3.s4\r\ncarol@t5.u6\r\n"));
    QCOMPARE(FolderNames(), (Names{"MAIL.lst", "mail.txt"}));
  }

  void aFolderArgumentIsTheWorkingFolder() {
    TempFolder folder;
    QDir().mkdir(QStringLiteral("box"));
    WriteBytes("box/list.txt", "x@y.zz\n");
    const auto result =
        RunWithoutDisplay(kProgram, {QStringLiteral("box"), QStringLiteral("--collect"), QStringLiteral("list.txt")});
    QCOMPARE(result.out, QStringLiteral("Destination file is LIST.lst. There are 1 recipients.\n"));
    QCOMPARE(result.exitCode, 0);
    // The list must land beside its input in the given folder.
    QCOMPARE(FolderNames("box"), (Names{"LIST.lst", "list.txt"}));
  }

  void aFileThatDoesNotOpenIsReported() {
    TempFolder folder;
    const auto result = RunWithoutDisplay(kProgram, {QStringLiteral("--collect"), QStringLiteral("missing")});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QCOMPARE(result.err, QStringLiteral("Loi vao/ra tep. Chuong trinh ket thuc. OK!\n"
                                        "mailsieve: MISSING.TXT: file not found\n"
                                        "Missing: \"MISSING.TXT\" in the folder \"%1\". Put it back, then run "
                                        "it again.\n")
                             .arg(QDir::currentPath()));
    QCOMPARE(FolderNames(), Names{});
  }

  void aFailedRunIsReportedAsTheErrorBoxWordsIt() {
    TempFolder folder;
    WriteBytes("mail.txt", "a@b.cd\n");
    // A folder already has the list's name, and a file can't replace a folder.
    QDir().mkdir(QStringLiteral("MAIL.lst"));  // the list file can't be created
    const auto result = RunWithoutDisplay(kProgram, {QStringLiteral("--collect"), QStringLiteral("mail")});
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(result.out, QString());
    QVERIFY2(result.err.startsWith(QStringLiteral("mailsieve: MAIL.lst: file access denied\nNo access to "
                                                  "\"MAIL.lst\"")),
             qPrintable(result.err));
    QCOMPARE(ReadBytes("mail.txt"), std::string("a@b.cd\n"));
  }

  // The typed name is the bytes given, whatever they are as text.
  void aNameThatIsNoTextIsTakenAsGiven() {
    TempFolder folder;
    // The byte E9 before a full stop is not valid UTF-8, so a QString argument could not carry it
    // unchanged; hence RunWithBytes.
    WriteBytes("caf\xe9.txt", "x@y.zz\n");
    const auto result = RunWithBytes(kProgramPath, {"--collect", "caf\xe9"});
    QCOMPARE(result.err, std::string());
    // Only the ASCII letters are raised to capitals; the byte E9 stays as it is.
    QCOMPARE(result.out, std::string("Destination file is CAF\xe9.lst. There are 1 recipients.\n"));
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(ReadBytes("CAF\xe9.lst"), std::string("x@y.zz\r\n"));
  }

  // A text big enough to be read in parts, over an earlier list, with the
  // summary going to a file: the program ends as soon as the list is in
  // place and the summary written, and both are whole then, with no work
  // file left behind.
  void aBigTextsListAndSummaryAreWholeAtTheEnd() {
    TempFolder folder;
    constexpr int kAddresses = 20000;
    std::vector<std::string> addresses;
    for (int k = 0; k < kAddresses; ++k) {
      char address[32];
      std::snprintf(address, sizeof address, "u%05d@mail.example", k);
      addresses.push_back(address);
    }
    // Each address many times over, never in order: 40 MB.
    std::string text;
    text.reserve(std::size_t{41} << 20);
    for (int round = 0; text.size() < (std::size_t{40} << 20); ++round) {
      for (int k = 0; k < kAddresses; ++k) {
        text += "From: " + addresses[static_cast<std::size_t>((k * 7919 + round) % kAddresses)] + " about round " +
                std::to_string(round) + "\n";
      }
    }
    WriteBytes("mail.txt", text);
    WriteBytes("MAIL.lst", "old@list.example\r\n");
    WriteBytes("out.txt", "");
    const auto result = RunWithBytes(kProgramPath, {"--collect", "mail"}, RunOptions{.outputFile = "out.txt"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.err, std::string());
    QCOMPARE(ReadBytes("out.txt"), std::string("Destination file is MAIL.lst. There are 20000 recipients.\n"));
    std::string list;
    for (const std::string& address : addresses) list += address + "\r\n";
    QVERIFY(ReadBytes("MAIL.lst") == list);
    QCOMPARE(FolderNames(), (Names{"MAIL.lst", "mail.txt", "out.txt"}));
  }

  // A summary that can't be written out is lost: that is a failure too.
  void aResultThatCannotBeWrittenIsAFailure() {
    TempFolder folder;
    WriteBytes("mail.txt", "a@b.cd\n");
    const auto result = RunWithBytes(kProgramPath, {"--collect", "mail"}, RunOptions{.outputFile = "/dev/full"});
    QCOMPARE(result.err, std::string("mailsieve: disk full\n"
                                     "The result could not be written to standard output: its disk (or your quota) "
                                     "is full. The run's files are written; free some space or send the output "
                                     "elsewhere, then run it again.\n"));
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(ReadBytes("MAIL.lst"), std::string("a@b.cd\r\n"));
  }
};

// The guiless main sets up no graphical application, so the test itself needs no display either.
QTEST_GUILESS_MAIN(CollectCommandTest)
#include "collect_command_test.moc"
