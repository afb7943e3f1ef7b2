#include "common/replacement_file.h"

#include <memory>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "work_names.h"

namespace common {

namespace {

using detail::kWorkNameAttempts;
using detail::NewWorkName;

constexpr unsigned kOwnerOnly = 0600;

// The folder in which a new version of `target` is written: that of the file
// a link points at, so that the work file is renamed within one file system;
// the target's own folder otherwise. `missing`: there is no `target` yet.
std::string WorkFolderFor(Disk& disk, std::string_view target, bool& missing, FileStatus& status) {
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
      work_.ReportAs(target, IoStep::kNewEntry);
      return;
    }
    // An existing target, or a disk without such files: a work file.
    if (code != kAlreadyExists && code != kNotSupported) throw IoError(code, std::string(target), IoStep::kNewEntry);
  }
  bool missing = false;
  FileStatus status;
  const std::string folder = WorkFolderFor(disk, target, missing, status);
  // The work file of an existing file is its owner's alone until it takes
  // the file's place with the file's bits (one without a name: see below). That of a new file gets the bits
  // it will have at once, which spares changing them at the rename.
  const unsigned bits = missing ? kNewFileBits : kOwnerOnly;
  // The work file is no file of the user's: its failures name the target,
  // which is new or unchanged.
  const IoStep step = missing ? IoStep::kNewEntry : IoStep::kReplacing;
  replacing_ = !missing;
  if (durability == Durability::SyncedUnnamed) {
    workName_ = NewWorkName(folder, stem);
    work_.Assign(workName_);
    // With its bits from the start: no change of them follows. Without a
    // name it is no one's to open until it takes the target's place, and
    // then no one's but those the target's bits let in: so it gets those
    // bits at once where the target's owner and group are this process's
    // own, as the work file's are (the rename would give it them anyway). A
    // read-only target is not replaced, and its work file must stay one
    // that can be deleted.
    const bool asTarget = !missing && status.ownOwner && !status.readOnly && status.kind == FileStatus::Kind::File;
    const int code = work_.CreateUnnamed((asTarget ? status.permissions : bits) | kDrawnName);
    if (code == 0) {
      unnamedWork_ = true;
      work_.ReportAs(target_, step);
      return;
    }
    // A disk without such files: a work file with a name from the start.
    if (code != kAlreadyExists && code != kNotSupported) throw IoError(code, target_, step);
  }
  for (int attempt = 1;; ++attempt) {
    workName_ = NewWorkName(folder, stem);
    work_.Assign(workName_);
    try {
      work_.CreateNew(bits);
      work_.ReportAs(target_, step);
      return;
    } catch (const IoError& error) {
      // Another entry has the name: try another one.
      if (error.code() != kAlreadyExists || attempt == kWorkNameAttempts) throw IoError(error.code(), target_, step);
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

void ReplacementFile::Finish() { Finish(true); }

void ReplacementFile::Sync() {
  if (unnamed_) return work_.Flush();
  if (unnamedWork_) {
    if (!finished_) work_.Sync();
    return;
  }
  FileStatus status;
  if (durability_ == Durability::Synced && disk_.Status(target_, status) == 0) {
    work_.Sync();
  } else {
    work_.Flush();
  }
}

void ReplacementFile::StartWriteback() {
  // A file the system writes when it will is left to it, and so is the
  // work file of a new target, which Finish() need not sync (Synced).
  if (unnamed_ || durability_ == Durability::Cached) return work_.Flush();
  if (durability_ == Durability::Synced && !replacing_) return work_.Flush();
  if (!finished_ && work_.IsOpen()) work_.StartWriteback();
}

void ReplacementFile::Finish(bool unlock) {
  if (unnamed_) return work_.Flush();
  if (unnamedWork_) {
    // Synced, and kept open: closed without a name it would be gone.
    if (!finished_) work_.Sync();
    finished_ = true;
    return;
  }
  FileStatus status;
  if (durability_ == Durability::Synced && disk_.Status(target_, status) == 0) work_.Sync();
  if (unlock) {
    work_.CloseAndUnlock();
  } else {
    work_.Close();
  }
}

void ReplacementFile::Commit() {
  if (unnamed_) {
    work_.GiveName();
    done_ = true;
    work_.Close();
    return;
  }
  // Locked until the rename: no other run takes it for one left behind.
  NameWork();
  if (work_.IsOpen()) Finish(false);
  Checked(disk_.Replace(workName_, target_), target_);
  done_ = true;
}

bool ReplacementFile::CommitIfSame(const FileIdentity& read) {
  if (unnamed_) {
    Commit();
    return true;
  }
  NameWork();
  if (work_.IsOpen()) Finish(false);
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
  if (disk.List(folder, detail::WorkNameMask(stem), names) != 0) return;
  for (const std::string& name : names) {
    if (!IsWorkFileName(name, stem)) continue;
    const std::string path = JoinName(folder, name);
    FileStatus status;
    if (disk.Status(path, status) == 0 && !status.link && status.kind == FileStatus::Kind::File) disk.Delete(path);
  }
}

}  // namespace common
