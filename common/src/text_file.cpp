/*
 * Puts a 64 KiB buffer between its callers and a DiskFile, to read lines or write text. Opening
 * puts a fresh State in place; reading refills the buffer through FillBuffer once it is used up,
 * writing hands it to the file when it is full, flushed or closed. CreateUnnamed and
 * SetPermissions return their code; elsewhere a failure goes to Fail, which throws while checked_
 * is set and else keeps the first code, after which calls that ask Ready do nothing until
 * TakeError fetches it. Close a written file explicitly: the destructor drops the code of its last
 * write.
 */
#include "common/text_file.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "common/byte_scan.h"
#include "common/io_error.h"

namespace common {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;

// The first byte in [p, end) that ends a line under the rules: CR, and LF and
// Ctrl-Z when they count; `end` when there is none. Looks at eight bytes at a
// time, since most bytes of a text end nothing.
const char* FindLineStop(const char* p, const char* end, bool lf, bool ctrlZ) {
  if constexpr (scan::kWordScan) {
    // All ones let the hits of a byte through and zero drops them, so the loop applies the rules
    // without a branch for each.
    const std::uint64_t lfMask = lf ? ~std::uint64_t{0} : 0;
    const std::uint64_t ctrlZMask = ctrlZ ? ~std::uint64_t{0} : 0;
    // With 20 bytes and no stop among them two rounds cover 16, and the loop at the end takes the
    // last four one by one. Without kWordScan that loop does the whole range.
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

// Closing drops only `file` and leaves the State behind, which is why IsOpen looks at both.
struct CheckedTextFile::State {
  std::unique_ptr<DiskFile> file;
  bool writing = false;
  FileBuffer buffer;
  std::size_t pos = 0;  // reading: next byte; writing: unused
  std::size_t len = 0;  // bytes in the buffer
  bool physicalEnd = false;
};

CheckedTextFile::CheckedTextFile(Disk& disk) : disk_(&disk) {}

CheckedTextFile::CheckedTextFile(Disk& disk, std::string_view name, LineRules rules)
    : disk_(&disk), name_(name), rules_(rules) {}

CheckedTextFile::~CheckedTextFile() {
  if (!IsOpen()) return;
  if (state_->writing) FlushBuffer();  // quietly: a destructor does not raise
  state_->file.reset();
}

void CheckedTextFile::Assign(std::string_view name) {
  name_ = name;
  shown_.reset();
}

void CheckedTextFile::ReportAs(std::string_view name, IoStep step) { shown_ = Shown{std::string(name), step}; }

int CheckedTextFile::TakeError() { return std::exchange(pending_, 0); }

bool CheckedTextFile::IsOpen() const { return state_ && state_->file; }

// With checked_ set this does not return, so what follows a call to it runs only in the unchecked
// mode. There the first code wins: after 2 and then 5, TakeError gives 2.
void CheckedTextFile::Fail(int code) {
  if (checked_) throw shown_ ? IoError(code, shown_->name, shown_->step) : IoError(code, name_);
  if (pending_ == 0) pending_ = code;
}

bool CheckedTextFile::Ready() { return checked_ || pending_ == 0; }

void CheckedTextFile::Open(bool writing, const std::function<int(std::unique_ptr<DiskFile>&)>& step) {
  if (!Ready()) return;
  if (IsOpen()) Close();
  if (!Ready()) return;
  std::unique_ptr<DiskFile> file;
  if (const int code = step(file); code != 0) return Fail(code);
  Attach(std::move(file), writing);
}

void CheckedTextFile::Reset() {
  Open(false, [this](std::unique_ptr<DiskFile>& file) { return disk_->OpenRead(name_, file); });
}

void CheckedTextFile::CreateNew(unsigned permissions) {
  Open(true, [this, permissions](std::unique_ptr<DiskFile>& file) {
    return disk_->CreateNew(name_, permissions, file);
  });
}

int CheckedTextFile::CreateUnnamed(unsigned permissions) {
  if (IsOpen()) Close();
  std::unique_ptr<DiskFile> file;
  const int code = disk_->CreateUnnamed(name_, file, permissions);
  if (code == 0) Attach(std::move(file), true);
  return code;
}

void CheckedTextFile::GiveName() {
  if (!WriteOut()) return;
  if (const int code = state_->file->GiveName(); code != 0) Fail(code);
}

int CheckedTextFile::SetPermissions(unsigned permissions) {
  if (!IsOpen()) return kFileNotOpen;
  return state_->file->SetPermissions(permissions);
}

void CheckedTextFile::Attach(std::unique_ptr<DiskFile> file, bool writing) {
  state_ = std::make_unique<State>();
  state_->file = std::move(file);
  state_->writing = writing;
  state_->buffer.resize(kBufferSize);
}

// True means that an unread byte lies at `pos`. It refills only once `pos` has reached `len`,
// since a read overwrites the buffer from its start.
bool CheckedTextFile::FillBuffer() {
  State& s = *state_;
  if (s.pos < s.len) return true;
  if (s.physicalEnd) return false;
  std::size_t got = 0;
  if (const int code = s.file->Read(s.buffer.data(), s.buffer.size(), got); code != 0) {
    Fail(code);
    s.physicalEnd = true;
    s.pos = s.len = 0;
    return false;
  }
  s.pos = 0;
  s.len = got;
  if (got == 0) s.physicalEnd = true;
  return got > 0;
}

int CheckedTextFile::FlushBuffer() {
  State& s = *state_;
  if (s.len == 0) return 0;
  // What was written out stays; on a failure the rest of the buffer is given up.
  const int code = s.file->Write(s.buffer.data(), s.len);
  // Emptied on failure too, so that a later Close or the destructor does not try the same bytes
  // again.
  s.len = 0;
  return code;
}

// Failures answer true, so that a loop that reads until Eof comes to an end in the unchecked mode.
bool CheckedTextFile::Eof() {
  if (!Ready()) return true;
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

// `limit` cuts what is returned, not what is read: of "abcdef" with a limit of 3 the caller gets
// "abc", and the next call starts on the line after it.
std::string CheckedTextFile::ReadLineLimited(std::size_t limit) {
  std::string line;
  if (!Ready()) return line;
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
    // Kept aside because the FillBuffer below may load the next block over it. It has to when CR
    // is the last byte of a block, or the LF of the pair would be left to the next line.
    const char ended = *p;
    ++s.pos;
    if (ended == kCR && FillBuffer() && s.buffer[s.pos] == kLF) ++s.pos;
    return line;
  }
  return line;
}

void CheckedTextFile::Write(std::string_view text) {
  if (!Ready()) return;
  if (!IsOpen()) return Fail(kFileNotOpen);
  if (!state_->writing) return Fail(kNotOpenForOutput);
  State& s = *state_;
  while (!text.empty()) {
    if (s.len == s.buffer.size()) {
      if (const int code = FlushBuffer(); code != 0) return Fail(code);
    }
    // A text of 70000 bytes in an empty buffer fills it with 65536, is flushed on the next round
    // and leaves 4464 waiting.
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

// True only when the file is open for writing and took the buffer, so callers may use state_->file
// after it.
bool CheckedTextFile::WriteOut() {
  if (!Ready()) return false;
  int code = 0;
  if (!IsOpen()) {
    code = kFileNotOpen;
  } else if (!state_->writing) {
    code = kNotOpenForOutput;
  } else {
    code = FlushBuffer();
  }
  if (code != 0) Fail(code);
  return code == 0;
}

void CheckedTextFile::Flush() { WriteOut(); }

void CheckedTextFile::Sync() {
  if (!WriteOut()) return;
  if (const int code = state_->file->Sync(); code != 0) Fail(code);
}

void CheckedTextFile::StartWriteback() {
  if (WriteOut()) state_->file->StartWriteback();
}

void CheckedTextFile::Close() { CloseFile(false); }

void CheckedTextFile::CloseAndUnlock() { CloseFile(true); }

void CheckedTextFile::CloseFile(bool unlock) {
  if (!Ready()) return;
  if (!IsOpen()) return Fail(kFileNotOpen);
  // The file is closed even when writing out its buffer fails; then that fails.
  int code = state_->writing ? FlushBuffer() : 0;
  const int closed = unlock ? state_->file->CloseAndUnlock() : state_->file->Close();
  // Dropped before Fail, which may throw: the file counts as closed either way. A code from
  // writing out the buffer wins over one from the close.
  state_->file.reset();
  if (code == 0) code = closed;
  if (code != 0) Fail(code);
}

}  // namespace common
