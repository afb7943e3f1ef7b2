#include "program_start.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "common/io_error.h"
#include "common/real_disk.h"

namespace common {
namespace {

const QString kChooseFolder = QStringLiteral("choose-folder");

// Options that the application object takes for itself ("-platform
// offscreen", "-style fusion"): accepted here, left to it, listed by
// --help-all only; but for those that name an option of a command ("--title").
constexpr const char* kToolkitValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session",  "style",              "stylesheet",    "display", "geometry",       "title",       "name",
    "dialogs",  "fontengine",         "qmljsdebugger"};
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

void AcceptToolkitOptions(QCommandLineParser& parser, const QStringList& taken) {
  for (const char* name : kToolkitValueOptions) {
    if (taken.contains(QString::fromLatin1(name))) continue;
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : kToolkitFlagOptions) {
    if (taken.contains(QString::fromLatin1(name))) continue;
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
}

// What --help-all adds to the help: the options passed on to Qt.
QString ToolkitOptionsHelp() {
  QString text = QStringLiteral("\n\nQt options (passed on to the window toolkit; see its documentation):\n");
  for (const char* name : kToolkitValueOptions) text += QStringLiteral("  -%1 <value>\n").arg(QLatin1String(name));
  for (const char* name : kToolkitFlagOptions) text += QStringLiteral("  -%1\n").arg(QLatin1String(name));
  return text.trimmed().prepend(QStringLiteral("\n\n"));
}

void PrintLine(FILE* stream, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf(stream, "%s\n", bytes.constData());
  std::fflush(stream);
}

}  // namespace

bool EnterFolder(const QString& name, const QString& folder) {
  const std::string bytes = ArgumentBytes(folder);
  if (::chdir(bytes.c_str()) == 0) return true;
  const int err = errno;
  std::fprintf(stderr, "%s: %s: %s\n", name.toLocal8Bit().constData(), bytes.c_str(), std::strerror(err));
  std::fflush(stderr);
  return false;
}

namespace {

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One item of the command line: valid UTF-8 as its characters, any other
// byte as the lone code U+DC00 + byte.
QString ArgumentText(std::string_view bytes) {
  QString text;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    bool valid = length > 0 && i + length <= bytes.size();
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if (valid && length == 3) valid = code >= 0x800 && (code < 0xD800 || code > 0xDFFF);
    if (valid && length == 4) valid = code >= 0x10000 && code <= 0x10FFFF;
    if (valid) {
      text += QString::fromUcs4(&code, 1);
      i += length;
    } else {
      text += QChar(static_cast<char16_t>(0xDC00 + lead));
      ++i;
    }
  }
  return text;
}

}  // namespace

QStringList ArgumentsAsGiven(int argc, const char* const* argv) {
  QStringList arguments;
  for (int k = 0; k < argc; ++k) arguments.append(ArgumentText(argv[k]));
  return arguments;
}

std::string ArgumentBytes(const QString& argument) {
  std::string bytes;
  for (qsizetype i = 0; i < argument.size(); ++i) {
    const char16_t unit = argument[i].unicode();
    if (QChar::isHighSurrogate(unit) && i + 1 < argument.size() && QChar::isLowSurrogate(argument[i + 1].unicode())) {
      AppendUtf8(bytes, QChar::surrogateToUcs4(unit, argument[++i].unicode()));
    } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
      bytes += static_cast<char>(unit - 0xDC00);  // a byte that was no UTF-8
    } else {
      AppendUtf8(bytes, unit);
    }
  }
  return bytes;
}

void PrintResult(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fflush(stdout);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      throw IoError(CodeFromErrno(errno, true), {}, IoStep::kOutput);
    }
    done += static_cast<std::size_t>(written);
  }
}

int RunCommand(const QString& programName, const StartRequest& request, common::Disk& disk) {
  const HeadlessCommand& command = *request.command;
  const std::string value = ArgumentBytes(request.commandValue);
  try {
    if (command.runWithOptions) return command.runWithOptions(disk, value, request.commandOptions);
    return command.run(disk, value);
  } catch (const IoError& error) {
    // "titlemend: page.htm: file access denied", then what to do about it.
    PrintLine(stderr, QString::fromStdString(CommandErrorLine(programName.toStdString(), error.file(), error.what())));
    PrintLine(stderr, QString::fromStdString(
                          IoErrorAdvice(error, QDir::currentPath().toStdString(), AdviceFor::kCommandLine)));
    return 1;
  } catch (const std::exception& error) {
    PrintLine(stderr, QString::fromStdString(WithFullStop(error.what())));
    return 1;
  }
}

StartRequest ReadCommandLine(const ProgramStart& program, const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(program.description);
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("FOLDER"),
                               QStringLiteral("The folder to work on (default: the current folder)."),
                               QStringLiteral("[FOLDER]"));
  parser.addOption(QCommandLineOption(kChooseFolder, QStringLiteral("Without FOLDER, ask for the folder first.")));
  for (const HeadlessCommand& command : program.commands) {
    parser.addOption(QCommandLineOption(command.option, command.description, command.valueName));
  }
  QStringList commandOptions;
  for (const HeadlessCommand& command : program.commands) {
    for (const CommandOption& option : command.options) {
      if (commandOptions.contains(option.option)) continue;
      commandOptions.append(option.option);
      parser.addOption(QCommandLineOption(option.option, option.description, option.valueName));
    }
  }
  AcceptToolkitOptions(parser, commandOptions);

  StartRequest request;
  const auto fail = [&](const QString& message) {
    PrintLine(stderr, QStringLiteral("%1: %2").arg(program.name, message));
    PrintLine(stderr, QStringLiteral("Try '%1 --help'.").arg(program.name));
    request.exitCode = 1;
    return request;
  };
  if (!parser.parse(arguments)) return fail(parser.errorText());
  if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
    // The usage line names the program as it is called from a shell.
    QString help = parser.helpText().trimmed();
    help.replace(QCoreApplication::arguments().constFirst(), program.name);
    if (parser.isSet(QStringLiteral("help-all"))) help += ToolkitOptionsHelp();
    PrintLine(stdout, help);
    request.exitCode = 0;
    return request;
  }
  if (parser.isSet(QStringLiteral("version"))) {
    PrintLine(stdout, QStringLiteral("%1 %2").arg(program.name, SuiteVersion()));
    request.exitCode = 0;
    return request;
  }

  const QStringList folders = parser.positionalArguments();
  if (folders.size() > 1) return fail(QStringLiteral("only one folder may be given"));
  for (const HeadlessCommand& command : program.commands) {
    if (!parser.isSet(command.option)) continue;
    if (request.command != nullptr) return fail(QStringLiteral("only one command may be given"));
    request.command = &command;
    if (!command.valueName.isEmpty()) request.commandValue = parser.value(command.option);
  }
  for (const QString& name : commandOptions) {
    if (!parser.isSet(name)) continue;
    const bool taken = request.command != nullptr &&
                       std::any_of(request.command->options.begin(), request.command->options.end(),
                                   [&](const CommandOption& option) { return option.option == name; });
    if (!taken) return fail(QStringLiteral("--%1 goes only with a command that takes it").arg(name));
    request.commandOptions[name.toStdString()] = ArgumentBytes(parser.value(name));
  }
  request.chooseFolder = parser.isSet(kChooseFolder) && folders.isEmpty();
  if (request.command != nullptr && parser.isSet(kChooseFolder)) {
    return fail(QStringLiteral("--%1 runs without a window; give the folder instead of --choose-folder")
                    .arg(request.command->option));
  }
  if (!folders.isEmpty() && !EnterFolder(program.name, folders.first())) request.exitCode = 1;
  return request;
}

QString SuiteVersion() { return QStringLiteral(SUITE_VERSION); }

namespace {

// The running program's own file, or empty when the system doesn't tell.
std::string OwnFile() {
  std::string self(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  if (length <= 0) return {};
  self.resize(static_cast<std::size_t>(length));
  return self;
}

}  // namespace

std::string PrivateFile(std::string_view file) {
  const std::string self = OwnFile();
  if (self.empty()) return std::string(file);
  const std::string folder = self.substr(0, self.find_last_of('/') + 1);
  std::string beside = folder + std::string(file);
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return folder + SUITE_PRIVATE_DIR + "/" + std::string(file);
}

int RunCommandLine(int argc, char** argv, const ProgramStart& program, const char* windowProgram) {
  // The window's program is started from the folder this one was started
  // in, with the same command line (as given: the application object may
  // take items out of argv), which it reads again for itself.
  const int startFolder = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  const std::vector<char*> given(argv, argv + argc + 1);
  RealDisk disk;
  const QStringList arguments = ArgumentsAsGiven(argc, argv);
  {
    QCoreApplication core(argc, argv);
    QCoreApplication::setApplicationName(program.name);
    QCoreApplication::setApplicationVersion(SuiteVersion());
    const StartRequest request = ReadCommandLine(program, arguments);
    if (request.exitCode) return *request.exitCode;
    if (request.command != nullptr) return RunCommand(program.name, request, disk);
  }
  const std::string window = PrivateFile(windowProgram);
  if (startFolder < 0 || ::fchdir(startFolder) != 0) {
    std::fprintf(stderr, "%s: the folder it was started in is gone\n", program.name.toLocal8Bit().constData());
    return 1;
  }
  std::fflush(stdout);
  // The window's boxes are captioned by this program, the one the person
  // started, not by the window's program.
  if (const std::string self = OwnFile(); !self.empty()) ::setenv(kStartedProgramVariable, self.c_str(), 1);
  ::execv(window.c_str(), given.data());
  const int err = errno;
  std::fprintf(stderr, "%s: can't start its window, %s: %s\n", program.name.toLocal8Bit().constData(),
               window.c_str(), std::strerror(err));
  return 1;
}

}  // namespace common
