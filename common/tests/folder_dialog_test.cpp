// The folder dialog of --choose-folder: its caption says which folder to
// choose, it shows the program's icon and it opens at the folder chosen the
// time before. The settings live under a temporary XDG_CONFIG_HOME.
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "albumsmith/command/commands.h"
#include "fontdrop/command/commands.h"
#include "mailsieve/command/commands.h"
#include "titlemend/command/commands.h"
#include "window_start.h"

namespace {

struct SeenDialog {
  bool seen = false;
  QString caption;
  QString directory;
  bool hasIcon = false;
};

// Answers the next folder dialog: records it, then chooses `choose` (or
// cancels when `choose` is empty).
// Each program's start as its window program has it; any other name gets a
// start of that name alone.
common::ProgramStart StartOf(const QString& program) {
  if (program == QLatin1String("albumsmith")) return albumsmith::Start();
  if (program == QLatin1String("mailsieve")) return mailsieve::Start();
  if (program == QLatin1String("titlemend")) return titlemend::Start();
  if (program == QLatin1String("fontdrop")) return fontdrop::Start();
  return {.name = program.toStdString(), .description = {}, .commands = {}, .makeWindow = {}};
}

SeenDialog AnswerNextDialog(const QString& choose, QString* chosen, const QString& program) {
  SeenDialog seen;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen.seen) return;
    seen.seen = true;
    seen.caption = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.hasIcon = !dialog->windowIcon().pixmap(32, 32).isNull();
    if (choose.isEmpty()) {
      dialog->reject();
    } else {
      dialog->setDirectory(choose);  // into the folder, nothing selected in it
      static_cast<QDialog*>(dialog)->accept();  // as the dialog's Choose button
    }
  });
  timer.start(10);
  *chosen = common::AskForFolder(StartOf(program));
  return seen;
}

}  // namespace

class FolderDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void theCaptionSaysWhichFolder_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("caption");
    QTest::newRow("albumsmith") << QStringLiteral("albumsmith")
                                << QStringLiteral(
                                       "albumsmith: choose the album folder, the one that holds images and thumbs");
    QTest::newRow("mailsieve") << QStringLiteral("mailsieve")
                               << QStringLiteral("mailsieve: choose the folder that holds the text file");
    QTest::newRow("titlemend") << QStringLiteral("titlemend")
                               << QStringLiteral("titlemend: choose the folder of the pages (*.htm)");
    QTest::newRow("fontdrop") << QStringLiteral("fontdrop")
                              << QStringLiteral("fontdrop: choose the folder that holds VNARIAL.TTF");
  }

  void theCaptionSaysWhichFolder() {
    QFETCH(QString, program);
    QFETCH(QString, caption);
    QString chosen;
    const SeenDialog seen = AnswerNextDialog(QString(), &chosen, program);
    QVERIFY(seen.seen);
    QCOMPARE(seen.caption, caption);
    QCOMPARE(chosen, QString());
  }

  void itShowsTheProgramsIcon() {
    // albumsmith's icon is linked into this test as into the program.
    QString chosen;
    SeenDialog seen = AnswerNextDialog(QString(), &chosen, QStringLiteral("albumsmith"));
    QVERIFY(seen.seen);
    QVERIFY(seen.hasIcon);
    seen = AnswerNextDialog(QString(), &chosen, QStringLiteral("nosuchprogram"));
    QVERIFY(!seen.hasIcon);
  }

  void itOpensAtTheFolderChosenLastTime() {
    QTemporaryDir first;
    QTemporaryDir second;
    QString chosen;
    // The first time: the working folder.
    SeenDialog seen = AnswerNextDialog(first.path(), &chosen, QStringLiteral("titlemend"));
    QVERIFY(seen.seen);
    QCOMPARE(seen.directory, QDir::currentPath());
    QCOMPARE(QDir(chosen).canonicalPath(), QDir(first.path()).canonicalPath());

    seen = AnswerNextDialog(second.path(), &chosen, QStringLiteral("titlemend"));
    QCOMPARE(QDir(seen.directory).canonicalPath(), QDir(first.path()).canonicalPath());
    QCOMPARE(QDir(chosen).canonicalPath(), QDir(second.path()).canonicalPath());

    // A cancelled dialog changes nothing; each program keeps its own folder.
    seen = AnswerNextDialog(QString(), &chosen, QStringLiteral("titlemend"));
    QCOMPARE(QDir(seen.directory).canonicalPath(), QDir(second.path()).canonicalPath());
    seen = AnswerNextDialog(QString(), &chosen, QStringLiteral("mailsieve"));
    QCOMPARE(seen.directory, QDir::currentPath());

    // The folder is kept in the user's settings, under the configuration home.
    QVERIFY(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/glimcast/titlemend.conf")));
  }

  void aFolderGoneSinceOpensAtTheWorkingFolder() {
    QString chosen;
    {
      QTemporaryDir gone;
      AnswerNextDialog(gone.path(), &chosen, QStringLiteral("fontdrop"));
    }
    const SeenDialog seen = AnswerNextDialog(QString(), &chosen, QStringLiteral("fontdrop"));
    QCOMPARE(seen.directory, QDir::currentPath());
  }
};

int main(int argc, char** argv) {
  // The user's settings go to a temporary configuration home, read from the
  // environment when the first settings object is made.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  FolderDialogTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "folder_dialog_test.moc"
