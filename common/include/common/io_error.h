// Errors raised by the file layer and by number conversion, and the texts
// that the error display shows for them.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

// Error codes, as the programs' users know them from Windows and its runtime.
enum IoCode : int {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kSharingViolation = 32,
  kLockViolation = 33,  // another run holds the lock
  kNotSupported = 50,  // the disk can't take this step: the caller takes another way
  kFolderNotEmpty = 145,
  kFileChanged = 1006,  // the file changed since it was read (Disk::ReplaceIfSame)
  kAlreadyExists = 183,
  kReadBeyondEnd = 100,
  kDiskFull = 101,
  kFileNotOpen = 103,
  kNotOpenForInput = 104,
  kNotOpenForOutput = 105,
  kInvalidNumericInput = 106,
};

// "File not found", "File access denied", ... or "I/O error <code>".
std::string IoErrorMessage(int code);

// What the failed step was doing to the file it names, where that tells the
// user what happened.
enum class IoStep {
  kOnFile,     // a step on the file itself: open, read, write, delete, move
  kNewEntry,   // making it new (a file, a folder, or the work file that becomes
               // it): nothing that was there changed
  kReplacing,  // writing its new version, in a work file beside it: the file
               // itself is unchanged
  kListing,    // listing or looking into the folder it names
  kClearing,   // clearing a folder for a new one of its name: it names what
               // can't be deleted (a read-only entry, or the read-only folder)
  kOutput,     // writing a command's result to standard output (no file)
};

// The input/output error: carries a system or runtime code and, where the
// step knows it, the name of the file or folder it concerns (as the program
// names it, relative to its working folder: the user's own file, never a
// hidden work file) and what the step was doing to it. The message stays
// the code's.
class IoError : public std::runtime_error {
 public:
  explicit IoError(int code, std::string file = {}, IoStep step = IoStep::kOnFile);
  int code() const { return code_; }
  const std::string& file() const { return file_; }
  IoStep step() const { return step_; }

 private:
  int code_;
  std::string file_;
  IoStep step_;
};

// Who reads the advice: the window's box ("click again") or a shell's user
// ("run it again").
enum class AdviceFor { kWindow, kCommandLine };

// What the user can do about an error of `code` that concerns `file` (empty
// when not known) in the step `step`: what happened, naming the file and,
// where it helps, its folder or `workingFolder` (the folder's full path;
// "the working folder" when empty), and what to do, in the words of the
// window or of a shell: shown below the error's message and printed by the
// commands without a window.
std::string IoErrorAdvice(int code, std::string_view file, std::string_view workingFolder = {},
                          AdviceFor audience = AdviceFor::kWindow, IoStep step = IoStep::kOnFile);
std::string IoErrorAdvice(const IoError& error, std::string_view workingFolder, AdviceFor audience);

// The line a command without a window prints for an error:
// "PROGRAM: FILE: message" in lower case ("mailsieve: MAINTAINER.TXT: file
// not found"), without the file part when none is known.
std::string CommandErrorLine(std::string_view program, std::string_view file, std::string_view message);

// Maps an errno value of a failed call to the code the user sees.
// `writing` picks "Disk full" (101) for ENOSPC/EDQUOT during text writes.
int CodeFromErrno(int err, bool writing = false);

// The conversion error of a typed whole number.
class ConvertError : public std::runtime_error {
 public:
  explicit ConvertError(const std::string& text);
};

// Converts the whole text to a signed 32-bit number: leading blanks, then an
// optional sign and decimal digits, or a hexadecimal number introduced by
// "$", "x", "X", "0x" or "0X" (32-bit pattern). Nothing may follow.
// Throws ConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

// The error display's rule: a full stop is added when the code of the last
// character is above that of "." (46).
std::string WithFullStop(std::string_view message);

// The program's title from its file path: the file name up to its first
// dot, every character after the first in lower case.
std::string ProgramTitle(std::string_view programPath);

}  // namespace common
