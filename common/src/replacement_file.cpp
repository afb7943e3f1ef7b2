#include "common/replacement_file.h"

#include <memory>
#include <random>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"

namespace common {

namespace {

constexpr std::size_t kRandomLetters = 8;
constexpr std::string_view kWorkEnd = ".tmp";
constexpr unsigned kOwnerOnly = 0600;
constexpr int kNameAttempts = 16;

std::string WorkNamePrefix(std::string_view stem) {
  std::string prefix = ".";
  prefix += stem;
  prefix += '-';
  return prefix;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread: the windows' workers make work files while the
  // window's own thread may make others.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t k = 0; k < kRandomLetters; ++k) letters += kLetters[pick(random)];
  return letters;
}

std::string NewWorkName(std::string_view folder, std::string_view stem) {
  return std::string(folder) + WorkNamePrefix(stem) + RandomLetters() + std::string(kWorkEnd);
}

// The folder in which a new version of `target` is written: that of the file
// a link points at, so that the work file is renamed within one file system;
// the target's own folder otherwise. `missing`: there is no `target` yet.
std::string WorkFolderFor(Disk& disk, std::string_view target, bool& missing) {
  FileStatus status;
  const int look = disk.Status(target, status);
  // A new target is no link; a target that can't be looked at is a failure.
  if (look != 0 && look != kFileNotFound && look != kPathNotFound) throw IoError(look, std::string(target));
  missing = look != 0;
  if (look == 0 && status.link && !status.linkTarget.empty()) {
    std::string_view folder, name;
    SplitFolder(status.linkTarget, folder, name);
    return std::string(folder);
  }
  std::string_view folder, name;
  SplitFolder(target, folder, name);
  return std::string(folder);
}

}  // namespace

bool IsWorkFileName(std::string_view name, std::string_view stem) {
  const std::string prefix = WorkNamePrefix(stem);
  if (name.size() != prefix.size() + kRandomLetters + kWorkEnd.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - kWorkEnd.size()) != kWorkEnd) return false;
  for (const char c : name.substr(prefix.size(), kRandomLetters)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

ReplacementFile::ReplacementFile(Disk& disk, std::string_view target, std::string_view stem, Durability durability)
    : disk_(disk), target_(target), work_(disk, ""), durability_(durability) {
  // A new file that can be made again is written without a name and named
  // once whole: no work file to make, change the bits of and rename, which on
  // an album of thousands of pages costs more than writing them.
  if (durability == Durability::Cached) {
    work_.Assign(target);
    const int code = work_.CreateUnnamed();
    if (code == 0) {
      unnamed_ = true;
      return;
    }
    // An existing target, or a disk without such files: a work file.
    if (code != kAlreadyExists && code != kNotSupported) throw IoError(code, std::string(target));
  }
  bool missing = false;
  const std::string folder = WorkFolderFor(disk, target, missing);
  // The work file of an existing file is its owner's alone until it takes
  // the file's place with the file's bits. That of a new file gets the bits
  // it will have at once, which spares changing them at the rename.
  const unsigned bits = missing ? kNewFileBits : kOwnerOnly;
  if (durability == Durability::SyncedUnnamed) {
    workName_ = NewWorkName(folder, stem);
    work_.Assign(workName_);
    const int code = work_.CreateUnnamed();
    if (code == 0) {
      unnamedWork_ = true;
      if (!missing) {
        const int restricted = work_.SetPermissions(bits);
        if (restricted != 0 && restricted != kNotSupported) throw IoError(restricted, workName_);
      }
      return;
    }
    // A disk without such files: a work file with a name from the start.
    if (code != kAlreadyExists && code != kNotSupported) throw IoError(code, workName_);
  }
  for (int attempt = 1;; ++attempt) {
    workName_ = NewWorkName(folder, stem);
    work_.Assign(workName_);
    try {
      work_.CreateNew(bits);
      return;
    } catch (const IoError& error) {
      // Another entry has the name: try another one.
      if (error.code() != kAlreadyExists || attempt == kNameAttempts) throw;
    }
  }
}

ReplacementFile::~ReplacementFile() {
  if (done_) return;
  work_.SetChecked(false);
  if (work_.IsOpen()) work_.Close();
  work_.TakeError();
  // A file without a name is gone once closed.
  if (!unnamed_ && !unnamedWork_) disk_.Delete(workName_);
}

void ReplacementFile::NameWork() {
  if (!unnamedWork_) return;
  Finish();
  work_.GiveName();
  unnamedWork_ = false;  // from here on a work file like any other
  work_.Close();
}

void ReplacementFile::Finish() {
  if (unnamed_) return work_.Flush();
  if (unnamedWork_) {
    // Synced, and kept open: closed without a name it would be gone.
    if (!finished_) work_.Sync();
    finished_ = true;
    return;
  }
  FileStatus status;
  if (durability_ == Durability::Synced && disk_.Status(target_, status) == 0) work_.Sync();
  work_.Close();
}

void ReplacementFile::Commit() {
  if (unnamed_) {
    work_.GiveName();
    done_ = true;
    work_.Close();
    return;
  }
  NameWork();
  if (work_.IsOpen()) Finish();
  Checked(disk_.Replace(workName_, target_), target_);
  done_ = true;
}

bool ReplacementFile::CommitIfSame(const FileIdentity& read) {
  if (unnamed_) {
    Commit();
    return true;
  }
  NameWork();
  if (work_.IsOpen()) Finish();
  const int code = disk_.ReplaceIfSame(workName_, target_, read);
  if (code == kFileChanged) return false;
  if (code == kNotSupported) {
    Commit();
    return true;
  }
  Checked(code, target_);
  done_ = true;
  return true;
}

void RemoveLeftoverWorkFiles(Disk& disk, std::string_view folder, std::string_view stem) {
  std::vector<std::string> names;
  if (disk.List(folder, WorkNamePrefix(stem) + "*" + std::string(kWorkEnd), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsWorkFileName(name, stem)) continue;
    const std::string path = JoinName(folder, name);
    FileStatus status;
    if (disk.Status(path, status) == 0 && !status.link && status.kind == FileStatus::Kind::File) disk.Delete(path);
  }
}

int CopyFile(Disk& disk, std::string_view source, std::string_view target) {
  FileStatus status;
  if (const int code = disk.Status(source, status); code != 0) return code;
  if (status.kind != FileStatus::Kind::File) return kAccessDenied;
  // An existing target is refused before anything is written; the rename at
  // the end refuses one that appeared meanwhile.
  FileStatus existing;
  if (const int look = disk.Status(target, existing); look != kFileNotFound) return look == 0 ? kAlreadyExists : look;
  std::unique_ptr<DiskFile> in;
  if (const int code = disk.OpenRead(source, in); code != 0) return code;

  std::string_view folder, name;
  SplitFolder(target, folder, name);
  std::string work;
  std::unique_ptr<DiskFile> out;
  for (int attempt = 1;; ++attempt) {
    work = NewWorkName(folder, name);
    const int code = disk.CreateNew(work, status.permissions, out);
    if (code == 0) break;
    if (code != kAlreadyExists || attempt == kNameAttempts) return code;
  }

  int code = 0;
  std::vector<char> buffer(std::size_t{1} << 16);
  for (std::size_t got = 0; code == 0;) {
    code = in->Read(buffer.data(), buffer.size(), got);
    if (code != 0 || got == 0) break;
    code = out->Write(buffer.data(), got);
  }
  if (code == 0) code = out->Sync();
  const int closed = out->Close();
  if (code == 0) code = closed;
  in->Close();  // only read: nothing of the copy hangs on it
  if (code == 0) code = disk.Move(work, target);
  // A copy that could not be finished, or found its target taken, is not
  // left behind.
  if (code != 0) disk.Delete(work);
  return code;
}

}  // namespace common
