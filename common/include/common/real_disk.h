// The disk of the operating system, with the rules the programs' users know:
// each part of a name is looked up without regard to ASCII case, and a file
// open through this disk may only be read by others in the process until it
// is closed. Every RealDisk keeps its own name cache and its own record of
// the files it touched (which are open, which work files it holds locked,
// which copies it made); a program makes one at its start
// (common::RunProgram) and hands it to everything that steps on the disk.
// Its steps may be called from several threads at once (see disk.h).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/disk.h"

struct stat;

namespace common {

namespace detail {
class CloseQueue;
}  // namespace detail

class RealDisk : public Disk {
 public:
  RealDisk();
  ~RealDisk() override;
  RealDisk(const RealDisk&) = delete;
  RealDisk& operator=(const RealDisk&) = delete;

  int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) override;
  // With the system's own unnamed files (O_TMPFILE), where the file system
  // has them; named by a hard link.
  int CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file,
                    unsigned permissions = kNewFileBits) override;
  int Replace(std::string_view source, std::string_view target) override;
  int Delete(std::string_view name) override;
  int Move(std::string_view source, std::string_view target) override;
  int MakeFolder(std::string_view name) override;
  int RemoveFolder(std::string_view name) override;
  int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) override;
  int Status(std::string_view name, FileStatus& status) override;
  int SyncAll(std::string_view folder) override;
  // An flock(2) on the folder itself.
  int LockFolder(std::string_view folder, std::unique_ptr<FolderLock>& lock) override;
  // One read of the folder, keeping the least name; no index is built.
  int FirstEntry(std::string_view folder, std::string& name) override;
  // A large hashed folder of ext4 in parts of its hash range, on threads
  // started on each processor the process may use, the caller of Finish
  // taking the parts still unread; anything else as the default.
  std::unique_ptr<FirstEntrySearch> StartFirstEntry(std::string_view folder) override;
  // With the system's exchange of two names (RENAME_EXCHANGE), so that a
  // page saved by another program just before the rename is never lost.
  int ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) override;
  // fsync of the folder.
  int SyncFolder(std::string_view folder) override;

  // The path of the operating system for a typed name. Each existing part is
  // matched against its folder's entries: an exact match wins, otherwise the
  // first entry (in byte order) equal to it ignoring ASCII case; parts
  // without a match are kept as given (new files get the name as typed).
  // A path that begins with '/' is the system's own and is kept as it is.
  // A part marked as a listed name (ListedName) is taken exactly as given.
  std::string NativePath(std::string_view name);
  // What a lookup learned on the way about the name it gives.
  struct NameFacts {
    bool folderFound = false;  // the folder of the last part exists
    bool missing = false;      // the name itself does not (its folder's listing told)
  };
  std::string NativePath(std::string_view name, NameFacts* facts);

  struct Names;
  // One record per file this disk touched (real_disk.cpp).
  struct Files;

 private:
  int ReplaceChecked(std::string_view source, std::string_view target, const FileIdentity* read);
  void PutBack(const std::string& from, const std::string& to, const struct stat& work, const struct stat& saved);

  std::unique_ptr<Names> names_;
  std::unique_ptr<Files> files_;
  // The old files that replacements let go of, closed off the caller's thread.
  std::unique_ptr<detail::CloseQueue> closing_;
};

}  // namespace common
