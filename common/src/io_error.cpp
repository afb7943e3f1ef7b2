#include "common/io_error.h"

#include <cerrno>
#include <limits>

namespace common {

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

IoError::IoError(int code) : std::runtime_error(IoErrorMessage(code)), code_(code) {}

int CodeFromErrno(int err, bool writing) {
  switch (err) {
    case 0: return 0;
    case ENOENT: return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kPathNotFound;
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
    case ENOSPC:
    case EDQUOT: return writing ? kDiskFull : 112;  // 112: the disk is full
    case EXDEV: return 17;                          // not the same device
    default: return 1117;                           // a device I/O error
  }
}

namespace {

std::string ConvertMessage(const std::string& text) {
  std::string message;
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

std::int32_t StrToInt(std::string_view text) {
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
    if (hexStart >= text.size()) return fail();
    std::uint64_t value = 0;
    for (std::size_t k = hexStart; k < text.size(); ++k) {
      const int d = HexDigit(text[k]);
      if (d < 0) return fail();
      value = value * 16 + static_cast<unsigned>(d);
      if (value > 0xFFFFFFFFull) return fail();
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size()) return fail();
  std::int64_t value = 0;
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
  if (!out.empty() && static_cast<unsigned char>(out.back()) > '.') out += '.';
  return out;
}

std::string ProgramTitle(std::string_view programPath) {
  std::string_view name = programPath;
  const auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  std::string title(name);
  for (std::size_t k = 1; k < title.size(); ++k) {
    if (title[k] >= 'A' && title[k] <= 'Z') title[k] = static_cast<char>(title[k] - 'A' + 'a');
  }
  return title;
}

}  // namespace common
