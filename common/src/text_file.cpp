#include "common/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "common/byte_scan.h"
#include "common/file_ops.h"
#include "common/io_error.h"
#include "common/paths.h"
#include "open_registry.h"

namespace common {

// ---------------------------------------------------------------------------
// Files open in this process.

namespace detail {
namespace {

struct OpenCount {
  int readers = 0;
  int writers = 0;
};

std::mutex gRegistryMutex;
std::map<std::pair<dev_t, ino_t>, OpenCount> gOpen;

const OpenCount* Find(const std::string& nativePath) {
  if (gOpen.empty()) return nullptr;
  struct stat st {};
  if (stat(nativePath.c_str(), &st) != 0) return nullptr;
  const auto it = gOpen.find({st.st_dev, st.st_ino});
  return it == gOpen.end() ? nullptr : &it->second;
}

}  // namespace

bool IsOpenInProcess(const std::string& nativePath) {
  std::lock_guard lock(gRegistryMutex);
  return Find(nativePath) != nullptr;
}

bool IsOpenInProcess(dev_t dev, ino_t ino) {
  std::lock_guard lock(gRegistryMutex);
  return gOpen.count({dev, ino}) != 0;
}

bool IsOpenForWriting(const std::string& nativePath) {
  std::lock_guard lock(gRegistryMutex);
  const OpenCount* count = Find(nativePath);
  return count != nullptr && count->writers > 0;
}

void RegisterOpen(dev_t dev, ino_t ino, OpenMode mode) {
  std::lock_guard lock(gRegistryMutex);
  auto& count = gOpen[{dev, ino}];
  (mode == OpenMode::Read ? count.readers : count.writers)++;
}

void UnregisterOpen(dev_t dev, ino_t ino, OpenMode mode) {
  std::lock_guard lock(gRegistryMutex);
  const auto it = gOpen.find({dev, ino});
  if (it == gOpen.end()) return;
  (mode == OpenMode::Read ? it->second.readers : it->second.writers)--;
  if (it->second.readers <= 0 && it->second.writers <= 0) gOpen.erase(it);
}

}  // namespace detail

// ---------------------------------------------------------------------------
// The test seam.

namespace {

FaultHook& Hook() {
  static FaultHook hook;
  return hook;
}

constexpr std::size_t kBufferSize = 1 << 16;
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;

// The first byte in [p, end) that ends a line under the rules: CR, and LF and
// Ctrl-Z when they count; `end` when there is none. Looks at eight bytes at a
// time, since most bytes of a text end nothing.
const char* FindLineStop(const char* p, const char* end, bool lf, bool ctrlZ) {
  if constexpr (scan::kWordScan) {
    const std::uint64_t lfMask = lf ? ~std::uint64_t{0} : 0;
    const std::uint64_t ctrlZMask = ctrlZ ? ~std::uint64_t{0} : 0;
    for (; end - p >= 8; p += 8) {
      const std::uint64_t word = scan::Load(p);
      const std::uint64_t hits =
          scan::Matches(word, kCR) | (scan::Matches(word, kLF) & lfMask) | (scan::Matches(word, kCtrlZ) & ctrlZMask);
      if (hits != 0) return p + scan::FirstHit(hits);
    }
  }
  while (p != end && *p != kCR && !(lf && *p == kLF) && !(ctrlZ && *p == kCtrlZ)) ++p;
  return p;
}

}  // namespace

void SetFaultHook(FaultHook hook) { Hook() = std::move(hook); }

// ---------------------------------------------------------------------------

// The file's buffer. It is not filled with zeros when made: every byte is
// written before it is read, and a page-sized file should not pay for 64 KiB
// of zeros.
class FileBuffer {
 public:
  void resize(std::size_t size) {
    data_ = std::make_unique_for_overwrite<char[]>(size);
    size_ = size;
  }
  char* data() { return data_.get(); }
  std::size_t size() const { return size_; }
  char& operator[](std::size_t i) { return data_[i]; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
};

struct CheckedTextFile::State {
  int fd = -1;
  bool writing = false;
  dev_t dev = 0;
  ino_t ino = 0;
  FileBuffer buffer;
  std::size_t pos = 0;  // reading: next byte; writing: unused
  std::size_t len = 0;  // bytes in the buffer
  bool physicalEnd = false;

  detail::OpenMode mode() const { return writing ? detail::OpenMode::Write : detail::OpenMode::Read; }
};

CheckedTextFile::CheckedTextFile() = default;

CheckedTextFile::CheckedTextFile(std::string_view name, LineRules rules) : name_(name), rules_(rules) {}

CheckedTextFile::~CheckedTextFile() {
  if (!IsOpen()) return;
  if (state_->writing) FlushBuffer();  // quietly: a destructor does not raise
  Detach();
}

void CheckedTextFile::Assign(std::string_view name) { name_ = name; }

int CheckedTextFile::TakeError() { return std::exchange(pending_, 0); }

bool CheckedTextFile::IsOpen() const { return state_ && state_->fd >= 0; }

void CheckedTextFile::Fail(int code) {
  if (checked_) throw IoError(code);
  if (pending_ == 0) pending_ = code;
}

bool CheckedTextFile::Check(FileStep step) {
  if (!checked_ && pending_ != 0) return false;  // unchecked: skip until the error is taken
  if (const FaultHook& hook = Hook()) {
    if (const int code = hook(step, name_); code != 0) {
      Fail(code);
      return false;
    }
  }
  return true;
}

void CheckedTextFile::Reset() {
  if (!Check(FileStep::OpenRead)) return;
  if (IsOpen()) Close();
  if (!checked_ && pending_ != 0) return;
  const std::string native = NativePath(name_);
  struct stat st {};
  if (stat(native.c_str(), &st) != 0) return Fail(detail::ErrnoCode(errno, native));
  if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
  if (detail::IsOpenForWriting(native)) return Fail(kSharingViolation);
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(detail::ErrnoCode(errno, native));
  Attach(fd, false);
}

void CheckedTextFile::Rewrite() {
  if (!Check(FileStep::OpenWrite)) return;
  if (IsOpen()) Close();
  if (!checked_ && pending_ != 0) return;
  const std::string native = NativePath(name_);
  struct stat st {};
  // A new file needs none of the checks of an existing one: try that first.
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  const bool created = fd >= 0;
  if (!created) {
    if (errno != EEXIST) return Fail(errno == ENOENT ? kPathNotFound : CodeFromErrno(errno));
    const bool existed = stat(native.c_str(), &st) == 0;
    if (existed) {
      if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
      if (detail::ReadOnlyMode(st.st_mode)) return Fail(kAccessDenied);
      if (detail::IsOpenInProcess(st.st_dev, st.st_ino)) return Fail(kSharingViolation);
    }
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(errno == ENOENT ? kPathNotFound : CodeFromErrno(errno));
    if (!existed) NotePathAdded(native);
  } else {
    NotePathAdded(native);
  }
  Attach(fd, true);
}

void CheckedTextFile::Attach(int fd, bool writing) {
  struct stat st {};
  fstat(fd, &st);
  state_ = std::make_unique<State>();
  state_->fd = fd;
  state_->writing = writing;
  state_->dev = st.st_dev;
  state_->ino = st.st_ino;
  state_->buffer.resize(kBufferSize);
  detail::RegisterOpen(st.st_dev, st.st_ino, state_->mode());
}

void CheckedTextFile::Detach() {
  ::close(state_->fd);
  state_->fd = -1;
  detail::UnregisterOpen(state_->dev, state_->ino, state_->mode());
}

bool CheckedTextFile::FillBuffer() {
  State& s = *state_;
  if (s.pos < s.len) return true;
  if (s.physicalEnd) return false;
  for (;;) {
    const ssize_t n = ::read(s.fd, s.buffer.data(), s.buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(CodeFromErrno(errno));
      s.physicalEnd = true;
      s.pos = s.len = 0;
      return false;
    }
    s.pos = 0;
    s.len = static_cast<std::size_t>(n);
    if (n == 0) s.physicalEnd = true;
    return n > 0;
  }
}

int CheckedTextFile::FlushBuffer() {
  State& s = *state_;
  std::size_t done = 0;
  while (done < s.len) {
    const ssize_t n = ::write(s.fd, s.buffer.data() + done, s.len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // What was written out stays; the rest of the buffer is given up.
      s.len = 0;
      return CodeFromErrno(errno, true);
    }
    done += static_cast<std::size_t>(n);
  }
  s.len = 0;
  return 0;
}

bool CheckedTextFile::Eof() {
  if (!Check(FileStep::EndTest)) return true;
  if (!IsOpen()) {
    Fail(kFileNotOpen);
    return true;
  }
  if (state_->writing) {
    Fail(kNotOpenForInput);
    return true;
  }
  if (!FillBuffer()) return true;
  return rules_.ctrlZEndsFile && state_->buffer[state_->pos] == kCtrlZ;
}

std::string CheckedTextFile::ReadLine() { return ReadLineLimited(std::string::npos); }

std::string CheckedTextFile::ReadLineLimited(std::size_t limit) {
  std::string line;
  if (!Check(FileStep::Read)) return line;
  if (!IsOpen()) {
    Fail(kFileNotOpen);
    return line;
  }
  if (state_->writing) {
    Fail(kNotOpenForInput);
    return line;
  }
  State& s = *state_;
  const bool lf = rules_.lfEndsLine;
  const bool ctrlZ = rules_.ctrlZEndsFile;
  while (FillBuffer()) {
    const char* begin = s.buffer.data() + s.pos;
    const char* end = s.buffer.data() + s.len;
    const char* p = FindLineStop(begin, end, lf, ctrlZ);
    if (line.size() < limit) {
      const std::size_t room = limit - line.size();
      const std::size_t take = std::min<std::size_t>(room, static_cast<std::size_t>(p - begin));
      line.append(begin, take);
    }
    s.pos += static_cast<std::size_t>(p - begin);
    if (p == end) continue;  // the line goes on in the next block
    if (*p == kCtrlZ) return line;  // the end of the file: stays there
    const char ended = *p;
    ++s.pos;
    if (ended == kCR && FillBuffer() && s.buffer[s.pos] == kLF) ++s.pos;
    return line;
  }
  return line;
}

void CheckedTextFile::Write(std::string_view text) {
  if (!Check(FileStep::Write)) return;
  if (!IsOpen()) return Fail(kFileNotOpen);
  if (!state_->writing) return Fail(kNotOpenForOutput);
  State& s = *state_;
  while (!text.empty()) {
    if (s.len == s.buffer.size()) {
      if (const int code = FlushBuffer(); code != 0) return Fail(code);
    }
    const std::size_t take = std::min(text.size(), s.buffer.size() - s.len);
    std::memcpy(s.buffer.data() + s.len, text.data(), take);
    s.len += take;
    text.remove_prefix(take);
  }
}

void CheckedTextFile::Write(std::int64_t number) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, number);
  Write(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void CheckedTextFile::WriteLn() { Write(std::string_view("\r\n", 2)); }

void CheckedTextFile::Close() {
  if (!Check(FileStep::Close)) return;
  if (!IsOpen()) return Fail(kFileNotOpen);
  // The file is closed even when writing out its buffer fails; then that fails.
  const int code = state_->writing ? FlushBuffer() : 0;
  Detach();
  if (code != 0) Fail(code);
}

void CheckedTextFile::Erase() {
  if (!Check(FileStep::Erase)) return;
  if (IsOpen()) return Fail(kSharingViolation);
  if (const int code = DeleteFileByName(name_); code != 0) Fail(code);
}

void CheckedTextFile::Rename(std::string_view newName) {
  if (!Check(FileStep::Rename)) return;
  if (IsOpen()) return Fail(kSharingViolation);
  if (const int code = MoveNoReplace(name_, newName); code != 0) return Fail(code);
  name_ = newName;
}

void CheckedTextFile::ReplaceFile(std::string_view target) {
  if (!Check(FileStep::Rename)) return;
  if (IsOpen()) return Fail(kSharingViolation);
  const std::string from = NativePath(name_);
  const std::string to = NativePath(target);
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return Fail(detail::ErrnoCode(errno, from));
  if (stat(to.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(kAccessDenied);
    if (detail::ReadOnlyMode(st.st_mode)) return Fail(kAccessDenied);
    if (detail::IsOpenInProcess(to)) return Fail(kSharingViolation);
  }
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Fail(detail::ErrnoCode(errno, to));
  }
  NotePathRemoved(from);
  NotePathAdded(to);
  name_ = target;
}

}  // namespace common
