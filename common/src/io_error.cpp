/*
 * Turns numeric I/O codes into short messages, longer advice for the user and command-line error
 * lines, and holds a few text helpers for numbers and titles. CodeFromErrno maps a system errno to
 * one of these codes, and an IoError then carries the code with the file's shown name and the step
 * that failed. From there the code's words come from IoErrorMessage and the remedy from
 * IoErrorAdvice, which looks at the step as well. StrToInt reports bad text separately, through
 * ConvertError. The functions keep no state between calls, so they need no order.
 */
#include "common/io_error.h"

#include <cerrno>
#include <limits>
#include <utility>

namespace common {

// Codes without a case still give a usable text: 112 becomes "I/O error 112". kAlreadyExists and
// kSharingViolation also take that route, though IoErrorAdvice has full sentences for them.
std::string IoErrorMessage(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kPathNotFound: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    case kInvalidNumericInput: return "Invalid numeric input";
    default: {
      std::string message = "I/O error ";
      message += std::to_string(code);
      return message;
    }
  }
}

namespace {

// A name as the user knows it: without the "." parts that mark a listed
// name for the disk ("././page.htm", "Album/./Cat.jpg").
std::string ShownName(std::string name) {
  std::string shown;
  std::size_t start = 0;
  // The bound is <= so that a name ending in a separator gets one last, empty part; start = end +
  // 1 then passes the size and ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    // A "." is dropped together with its separator, so "Album/./Cat.jpg" gives "Album/Cat.jpg". As
    // the last part it stays, since there it is the name itself: "." remains ".".
    if (part != "." || end == name.size()) {
      shown.append(part);
      if (end < name.size()) shown += name[end];
    }
    start = end + 1;
  }
  return shown;
}

}  // namespace

// what() holds only the text for the code, without the file. The name is cleaned here so that
// "./Album" is stored as "Album" and meets the exact comparisons in IoErrorAdvice.
IoError::IoError(int code, std::string file, IoStep step)
    : std::runtime_error(IoErrorMessage(code)), code_(code), file_(ShownName(std::move(file))), step_(step) {}

std::string IoErrorAdvice(const IoError& error, std::string_view workingFolder, AdviceFor audience) {
  return IoErrorAdvice(error.code(), error.file(), workingFolder, audience, error.step());
}

// The code picks the sentence and, for some codes, the step refines it, because the remedy depends
// on whether an old file is still intact. `file` is used as given; unlike the constructor of
// IoError, this strips no "." parts.
std::string IoErrorAdvice(int code, std::string_view file, std::string_view workingFolder, AdviceFor audience,
                          IoStep step) {
  const std::string it = file.empty() ? std::string("the file") : "\"" + std::string(file) + "\"";
  const std::string folder =
      workingFolder.empty() ? std::string("the working folder") : "the folder \"" + std::string(workingFolder) + "\"";
  // The folder that holds `file`: its own folder part (a separator at its
  // end aside), else the working folder.
  std::string_view named = file;
  while (named.size() > 1 && (named.back() == '/' || named.back() == '\\')) named.remove_suffix(1);
  // For "Album/Sub/" the trailing separator is already gone, so the slash found is the one after
  // "Album" and the holder is "Album", not "Album/Sub".
  const auto slash = named.find_last_of("/\\");
  const std::string holder = slash == std::string_view::npos || slash == 0
                                 ? folder
                                 : "the folder \"" + std::string(named.substr(0, slash)) + "\"";
  // The same choice as `holder`, but as a bare path, because it goes inside the quotes of the
  // chmod command. Without a working folder that is ".", where the prose says "the working
  // folder".
  const std::string holderPath = slash == std::string_view::npos || slash == 0
                                     ? (workingFolder.empty() ? std::string(".") : std::string(workingFolder))
                                     : std::string(named.substr(0, slash));
  const bool window = audience == AdviceFor::kWindow;
  const std::string again = window ? "click again" : "run it again";
  switch (code) {
    case kFileNotFound:
      if (file == "VNARIAL.TTF") {
        return "\"VNARIAL.TTF\" is not in " + folder + ": put VNARIAL.TTF into " + folder + ", then " + again + ".";
      }
      return "Missing: " + it + " in " + folder + ". Put it back, then " + again + ".";
    case kPathNotFound:
      return "The path of " + it + " is invalid: a folder on the way is missing, a name is too long or links loop. "
             "Check the folders, then " + again + ".";
    case kTooManyOpenFiles:
      return "The system's limit of open files was reached while opening " + it + ". Close other programs, then " +
             again + ".";
    case kAccessDenied:
      switch (step) {
        case IoStep::kNewEntry:
          return it + " could not be made: no new entry can be made in " + holder +
                 " (it is read-only for you, or on a disk mounted read-only). Make the folder writable (chmod u+w \"" +
                 holderPath + "\") or work in another folder, then " + again + ".";
        // Unlike kNewEntry, an older file exists here, so the text also tells the user that it is
        // unchanged.
        case IoStep::kReplacing:
          return it + " could not be written: no new file can be made in " + holder +
                 " (it is read-only for you, or on a disk mounted read-only), and " + it +
                 " is unchanged. Make the folder writable (chmod u+w \"" + holderPath +
                 "\") or work in another folder, then " + again + ".";
        // Here `file` is the folder that was to be listed, as FolderScan::First passes it, so the
        // advice names that folder itself and not its holder.
        case IoStep::kListing: {
          // The working folder itself when no folder is named.
          const std::string path =
              file.empty() ? std::string(workingFolder.empty() ? "." : workingFolder) : std::string(file);
          return "The folder \"" + path + "\" can't be read: you may not list what it holds. Fix its permissions "
                 "(chmod u+rx \"" + path + "\"), then " + again + ".";
        }
        default:
          return "No access to " + it +
                 ": it is read-only, not a plain file, or in a folder you may not write. "
                 "Fix its permissions (chmod u+w) or remove the odd entry, then " + again + ".";
      }
    case kSharingViolation:
      return "Busy: " + it + ", held open by this or another program. Close what holds it, then " + again + ".";
    case kAlreadyExists:
      // With "Album/Sub" the text says that "Album" can't be cleared because "Album/Sub" in it is
      // read-only. With plain "Album", or "Album/", the folder itself is named as read-only.
      if (step == IoStep::kClearing) {
        // The folder cleared: the entry named, or the first part of its path.
        const std::string cleared =
            slash == std::string_view::npos ? it : "\"" + std::string(file.substr(0, file.find_first_of("/\\"))) + "\"";
        const std::string what = slash == std::string_view::npos ? "the folder is read-only"
                                                                 : it + " in it is read-only";
        return cleared + " can't be cleared for the new one: " + what + ", and nothing was changed. Make it writable "
               "(chmod u+w " + it + ") or move it away, then " + again + ".";
      }
      // Must stand before the general answer below, which would otherwise take this case. With
      // kNewEntry the name "Album" gets the next text instead.
      if (file == "Album" && step == IoStep::kOnFile) {
        return "\"Album\" already holds folders from an earlier packaging \u2014 move or rename it, then " +
               (window ? std::string("click \"Ket thuc\" again") : again) + ".";
      }
      if (step == IoStep::kNewEntry) {
        return "Already there: " + it + ", which this step makes anew (it is a file, a link or a folder of its own). "
               "Move or rename it, then " + again + ".";
      }
      return "Already there: " + it + ". Move or rename it, then " + again + ".";
    // CodeFromErrno gives one or the other for a full disk, depending on `writing`; the advice is
    // the same for both.
    case kDiskFull:
    case 112:
      switch (step) {
        case IoStep::kReplacing:
          return "The disk (or your quota) filled up while writing the new " + it + "; " + it +
                 " is unchanged. Free some space, then " + again + ".";
        case IoStep::kNewEntry:
          return "The disk (or your quota) filled up while making " + it + ", which was not made. Free some space, "
                 "then " + again + ".";
        case IoStep::kOutput:
          return "The result could not be written to standard output: its disk (or your quota) is full. The run's "
                 "files are written; free some space or send the output elsewhere, then run it again.";
        default:
          return "The disk (or your quota) filled up while writing " + it + ". Free some space, then " + again + ".";
      }
    case 17:
      return "On another disk than the working folder: " + it + ". Put it on the same disk, then " + again + ".";
    // CodeFromErrno also gives this code for each errno it has no case for, which is why the text
    // for kOutput mentions a closed pipe.
    case 1117:
      if (step == IoStep::kOutput) {
        return "The result could not be written to standard output (a closed pipe or a failing device). The run's "
               "files are written; send the output elsewhere, then run it again.";
      }
      return "The device reported an input/output error on " + it +
             ". Check the disk or share and copy your files elsewhere.";
    default:
      return "The step on " + it + " failed. Report it with the number.";
  }
}

std::string CommandErrorLine(std::string_view program, std::string_view file, std::string_view message) {
  std::string line(program);
  line += ": ";
  if (!file.empty()) line.append(file).append(": ");
  // Full stops at the end are all removed: program "pack", file "a.htm" and "File not found." give
  // "pack: a.htm: file not found". No line break is added.
  std::string text(message);
  while (!text.empty() && text.back() == '.') text.pop_back();
  // "File not found" reads "file not found"; "I/O error 183" keeps its capitals.
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return line + text;
}

int CodeFromErrno(int err, bool writing) {
  switch (err) {
    // Success needs its own case, or the default would turn it into a device error.
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
    // These have in common that the entry is there but refuses the operation. EISDIR is among
    // them, hence "not a plain file" in the advice.
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY: return kAccessDenied;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EEXIST:
    case ENOTEMPTY: return kAlreadyExists;
    case EBUSY: return kSharingViolation;
    // The two codes differ in IoErrorMessage: "Disk full" when writing, else "I/O error 112".
    case ENOSPC:
    case EDQUOT: return writing ? kDiskFull : 112;  // 112: the disk is full
    case EXDEV: return 17;                          // not the same device
    default: return 1117;                           // a device I/O error
  }
}

namespace {

std::string ConvertMessage(const std::string& text) {
  std::string message;
  // The fixed words and quotes take 31 characters, so 32 spare bytes let the text be built without
  // growing again.
  message.reserve(text.size() + 32);
  message.append("'").append(text).append("' is not a valid integer value");
  return message;
}

}  // namespace

ConvertError::ConvertError(const std::string& text) : std::runtime_error(ConvertMessage(text)) {}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Skips leading spaces only; a tab or a trailing space makes the text invalid. Either the whole
// rest is a number in the 32-bit range or ConvertError is thrown with the full text as given.
std::int32_t StrToInt(std::string_view text) {
  // Throws and never returns; the return type only lets callers write `return fail()`.
  const auto fail = [&]() -> std::int32_t { throw ConvertError(std::string(text)); };
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return fail();

  // Hexadecimal: "$", "x", "X", "0x", "0X", no sign.
  std::size_t hexStart = std::string_view::npos;
  if (text[i] == '$' || text[i] == 'x' || text[i] == 'X') {
    hexStart = i + 1;
  } else if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hexStart = i + 2;
  }
  if (hexStart != std::string_view::npos) {
    // A prefix without digits, such as "$" or "0x", is no number.
    if (hexStart >= text.size()) return fail();
    std::uint64_t value = 0;
    for (std::size_t k = hexStart; k < text.size(); ++k) {
      const int d = HexDigit(text[k]);
      if (d < 0) return fail();
      value = value * 16 + static_cast<unsigned>(d);
      // Checked after each digit, so the value never exceeds 36 bits and can't wrap, however long
      // the text is.
      if (value > 0xFFFFFFFFull) return fail();
    }
    // Hexadecimal covers all 32 bits, and the upper half comes out negative: "$FFFFFFFF" gives -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return fail();
  std::int64_t value = 0;
  // The negative range reaches one further: "-2147483648" is accepted, "2147483648" fails. The
  // digits are gathered as a positive 64-bit value, which holds both limits.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return fail();
    value = value * 10 + (c - '0');
    if (value > limit) return fail();
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::string WithFullStop(std::string_view message) {
  std::string out(message);
  // Letters and digits lie above '.' in ASCII and get the stop; '!', ')' and '.' itself do not.
  // The unsigned cast keeps bytes of 0x80 and up, as in UTF-8 text, above it too where char is
  // signed.
  if (!out.empty() && static_cast<unsigned char>(out.back()) > '.') out += '.';
  return out;
}

// Cuts at the first dot of the last path part, not the last dot: "/opt/PHOTO.Tool.exe" gives
// "Photo".
std::string ProgramTitle(std::string_view programPath) {
  std::string_view name = programPath;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string title(name);
  // Starts at 1, so the first character keeps its case ("pack" stays "pack") and an empty title is
  // left alone. Only ASCII capitals are lowered.
  for (std::size_t k = 1; k < title.size(); ++k) {
    if (title[k] >= 'A' && title[k] <= 'Z') title[k] = static_cast<char>(title[k] - 'A' + 'a');
  }
  return title;
}

}  // namespace common
