/*
 * Gives tests a private working folder, plain file helpers, descriptor counts and a way to run a
 * step without root's rights. A TempFolder moves the whole process into its new folder, so
 * relative paths given to the other helpers resolve there until it is destroyed. Most file helpers
 * throw when they can't do their work, while the existence checks answer false.
 * RunWithoutRootRights forks, drops the rights in the child alone and brings the step's result
 * back as an exit status.
 */
#include "test_support.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "common/io_error.h"
#include "common/real_disk.h"

namespace common::testing {

namespace fs = std::filesystem;

RealDisk& TestDisk() {
  static RealDisk disk;
  return disk;
}

std::size_t OpenDescriptorCount() {
  std::size_t count = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++count;
  // The iterator holds a descriptor on the folder while it counts: with 0, 1 and 2 open it sees
  // four entries and gives 3.
  return count - 1;  // the listing's own
}

// Looks again every 20 ms until two counts in a row agree; after 50 looks, about a second, it
// gives the last count even if that still moves.
std::size_t SettledDescriptorCount() {
  std::size_t count = OpenDescriptorCount();
  for (int look = 0; look < 50; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t now = OpenDescriptorCount();
    if (now == count) break;
    count = now;
  }
  return count;
}

TempFolder::TempFolder() {
  previous_ = fs::current_path().string();
  std::string templ = (fs::temp_directory_path() / "suite-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so path_ is taken only afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
  fs::current_path(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  fs::current_path(previous_, ec);
  // Give write permission back everywhere so that the whole tree can go.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // A folder is given before it is entered, so its rights are back by the time increment(ec)
    // opens it.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as there; IsFolder uses stat and judges
  // what the link points at.
  return lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> FolderNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void MakeFolder(const std::string& path) { fs::create_directories(path); }

void SetReadOnly(const std::string& path, bool readOnly) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("no such file " + path);
  // 0664 becomes 0444 when set read-only, and 0644 when given back: the group's write bit does not
  // return.
  const mode_t mode = readOnly ? (st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (st.st_mode | S_IWUSR);
  chmod(path.c_str(), mode & 07777);
}

unsigned PermissionsOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) throw std::runtime_error("no such file " + path);
  return st.st_mode & 07777;
}

int CodeOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const IoError& error) {
    return error.code();
  }
  return 0;
}

namespace {

constexpr int kNoRightsDropped = 125;
constexpr uid_t kNobody = 65534;

}  // namespace

bool DropRootRights() {
  if (geteuid() != 0) return true;
  // The groups must go first: after setuid the process no longer has the right to change them.
  return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 && geteuid() != 0;
}

int RunWithoutRootRights(const std::function<int()>& step) {
  // The working folder of a test is its own: "nobody" may look into it.
  if (geteuid() == 0 && chmod(".", 0777) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!DropRootRights()) _exit(kNoRightsDropped);
    // Stays the result when the step throws, so the caller gets 126, outside the 0 to 124 of a
    // step.
    int result = 126;
    try {
      result = step();
    } catch (...) {
    }
    // _exit runs no destructors or exit handlers, so the child does not remove the TempFolder its
    // parent still uses.
    _exit(result);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == kNoRightsDropped) return -1;
  return WEXITSTATUS(status);
}

std::unique_ptr<DiskFile> OpenForWriting(Disk& disk, std::string_view name) {
  std::unique_ptr<DiskFile> file;
  Checked(disk.OpenWrite(name, file), name);
  return file;
}

}  // namespace common::testing
