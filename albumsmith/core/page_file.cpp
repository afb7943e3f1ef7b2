#include "page_file.h"

#include <cstring>

#include "common/io_error.h"
#include "page_head.h"

namespace albumsmith {

namespace {

// A file that is a text in memory.
class MemoryFile : public common::DiskFile {
 public:
  explicit MemoryFile(std::string& text) : text_(text) {}
  int Read(char*, std::size_t, std::size_t& got) override {
    got = 0;
    return common::kNotSupported;
  }
  int ReadAt(long long, char*, std::size_t, std::size_t& got) override {
    got = 0;
    return common::kNotSupported;
  }
  int Write(const char* data, std::size_t size) override {
    text_.append(data, size);
    return 0;
  }
  int Sync() override { return 0; }
  int Close() override { return 0; }
  int Size(long long& size) override {
    size = static_cast<long long>(text_.size());
    return 0;
  }
  int Rewind() override { return common::kNotSupported; }

 private:
  std::string& text_;
};

// Whether the regular file `name` holds exactly `text`. A step that fails
// raises its error.
bool Holds(common::Disk& disk, const std::string& name, const std::string& text) {
  std::unique_ptr<common::DiskFile> file;
  common::Checked(disk.OpenRead(name, file), name);
  long long size = -1;
  common::Checked(file->Size(size), name);
  if (size != static_cast<long long>(text.size())) return false;
  std::string bytes(text.size() + 1, '\0');  // one more: a file that grew meanwhile
  std::size_t have = 0;
  for (;;) {
    std::size_t got = 0;
    common::Checked(file->Read(bytes.data() + have, bytes.size() - have, got), name);
    if (got == 0) break;
    have += got;
    if (have == bytes.size()) return false;
  }
  common::Checked(file->Close(), name);
  return have == text.size() && std::memcmp(bytes.data(), text.data(), have) == 0;
}

}  // namespace

// The one file of a page's new text.
class PageFile::MemoryDisk : public common::Disk {
 public:
  std::string text;

  int OpenWrite(std::string_view, std::unique_ptr<common::DiskFile>& file) override {
    text.clear();
    file = std::make_unique<MemoryFile>(text);
    return 0;
  }
  int OpenRead(std::string_view, std::unique_ptr<common::DiskFile>&) override { return common::kNotSupported; }
  int CreateNew(std::string_view name, unsigned, std::unique_ptr<common::DiskFile>& file) override {
    return OpenWrite(name, file);
  }
  int Replace(std::string_view, std::string_view) override { return common::kNotSupported; }
  int Delete(std::string_view) override { return common::kNotSupported; }
  int Copy(std::string_view, std::string_view) override { return common::kNotSupported; }
  int Move(std::string_view, std::string_view) override { return common::kNotSupported; }
  int MakeFolder(std::string_view) override { return common::kNotSupported; }
  int RemoveFolder(std::string_view) override { return common::kNotSupported; }
  int List(std::string_view, std::string_view, std::vector<std::string>&) override { return common::kNotSupported; }
  int Status(std::string_view, common::FileStatus&) override { return common::kNotSupported; }
  int SyncAll(std::string_view) override { return common::kNotSupported; }
};

PageFile::PageFile(common::Disk& disk, std::string_view target) : disk_(disk), target_(target) {
  common::FileStatus status;
  const int code = disk.Status(target, status);
  if (code == common::kFileNotFound || code == common::kPathNotFound ||
      (code == 0 && status.kind != common::FileStatus::Kind::File)) {
    // A new page, written straight into a file without a name that is
    // named once whole (never an entry that appeared meanwhile emptied,
    // never a page cut short); no folder, or no plain file: refused as always.
    replacement_.emplace(disk, target, kWorkStem, kPageDurability);
    out_ = &replacement_->Out();
    return;
  }
  common::Checked(code, target);
  memory_ = std::make_unique<MemoryDisk>();
  memory_->text.reserve(static_cast<std::size_t>(status.size));
  ownOut_ = std::make_unique<common::CheckedTextFile>(*memory_, target);
  ownOut_->CreateNew(common::kNewFileBits);
  out_ = ownOut_.get();
}

PageFile::~PageFile() = default;

void PageFile::Finish() {
  if (finished_) return;
  if (replacement_) {
    // Written out when it has no name yet; a named work file (a disk without
    // unnamed files) keeps its lock and its file open until Commit().
    if (replacement_->WorkName().empty()) replacement_->Finish();
  } else {
    ownOut_->Close();
    same_ = Holds(disk_, target_, memory_->text);
  }
  finished_ = true;
}

void PageFile::Commit() {
  Finish();
  if (replacement_) return replacement_->Commit();
  if (same_) return;
  // The work file is made only here, when the page's turn has come: a run
  // that stops at an earlier page makes none for this one.
  common::ReplacementFile replacement(disk_, target_, kWorkStem, kPageDurability);
  replacement.Out().Write(memory_->text);
  replacement.Commit();
}

}  // namespace albumsmith
