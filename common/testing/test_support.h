// Test support: a fresh working folder per test, small file helpers, and
// the code of a raised I/O error.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/disk.h"

namespace common {
class RealDisk;
}  // namespace common

namespace common::testing {

// The real disk of the tests: one for all the tests of a test program, as a
// program has one; made when first asked for.
RealDisk& TestDisk();

// Makes a new empty folder under the system's temporary folder and makes it
// the working folder; on destruction goes back and removes it with all it holds.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Paths below are relative to the working folder and use '/'.
void WriteBytes(const std::string& path, std::string_view bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, "." and ".." left out, sorted by their bytes.
std::vector<std::string> FolderNames(const std::string& path = ".");
bool IsFolder(const std::string& path);
void MakeFolder(const std::string& path);
// Clears every write permission bit, or gives the owner's back.
void SetReadOnly(const std::string& path, bool readOnly);
// The permission bits of a file (07777).
unsigned PermissionsOf(const std::string& path);

// The descriptors this process holds open now (the entries of /proc/self/fd,
// less the one that reads them).
std::size_t OpenDescriptorCount();
// OpenDescriptorCount() once it holds still: the real disk closes the old
// files that replacements let go of on helper threads, some milliseconds
// later, so a count taken just after other tests' replacements may still
// hold some of theirs.
std::size_t SettledDescriptorCount();

// The code of the common::IoError that `step` raises; 0 when it raises none.
int CodeOf(const std::function<void()>& step);

// Opens `name` for writing through `disk` (an existing file emptied), for a
// test that holds a file open or writes through a link; raises the step's
// common::IoError.
std::unique_ptr<DiskFile> OpenForWriting(Disk& disk, std::string_view name);

// Runs `step` in a child process without the rights of root (when the tests
// run as root: as the user "nobody", with the working folder opened to all)
// and gives what it returns (0 to 124); -1 when the rights can't be dropped.
int RunWithoutRootRights(const std::function<int()>& step);

// Makes the process that calls it "nobody" when it runs as root; false when
// that fails. For a child process made to run without root's rights.
bool DropRootRights();

}  // namespace common::testing
