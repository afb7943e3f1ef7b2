#include "common/real_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "common/short_string.h"
#include "common/shrinking_parts.h"
#include "close_queue.h"
#include "name_index.h"

namespace common {

namespace {

// A file without any write permission bit is read-only, also for root.
bool ReadOnlyMode(mode_t mode) { return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

// The code for a name that does not exist: 3 when a folder of its path is
// missing, 2 when only the file itself is.
int MissingCode(const std::string& native) {
  const auto slash = native.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return kFileNotFound;
  struct stat st {};
  const std::string folder = native.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

// The code of a failed call on `native`. `folderFound`: the lookup of the
// name has just found its folder, which then need not be looked at again.
int ErrnoCode(int err, const std::string& native, bool folderFound = false) {
  if (err != ENOENT) return CodeFromErrno(err);
  return folderFound ? kFileNotFound : MissingCode(native);
}

// The code of a failed creation of `native`: a missing folder on the way.
int CreateCode(int err) { return err == ENOENT ? kPathNotFound : CodeFromErrno(err); }

// The process's mask of permission bits, which the programs never change.
mode_t ReadMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8)) & 0777;
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

mode_t Mask() {
  static const mode_t mask = ReadMask();
  return mask;
}

// The owner and the group a new file gets (outside a folder that gives its
// own group), which the programs never change.
uid_t OwnUser() {
  static const uid_t user = geteuid();
  return user;
}
gid_t OwnGroup() {
  static const gid_t group = getegid();
  return group;
}

// The file handle of the file `native` (a link not followed): the lasting
// name the file system gives it, which differs for a file made anew under a
// number used before. Empty where the file system gives none.
std::string HandleOf(const std::string& native) {
  alignas(struct file_handle) char room[sizeof(struct file_handle) + MAX_HANDLE_SZ];
  auto* handle = reinterpret_cast<struct file_handle*>(room);
  handle->handle_bytes = MAX_HANDLE_SZ;
  int mount = 0;
  if (name_to_handle_at(AT_FDCWD, native.c_str(), handle, &mount, 0) != 0) return {};
  return std::string(room, sizeof(struct file_handle) + handle->handle_bytes);
}

// The permission bits a new file gets by default: 0666 less the mask.
mode_t DefaultPermissions() { return 0666 & ~Mask(); }

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<unsigned long long>(st.st_dev);
  identity.number = static_cast<unsigned long long>(st.st_ino);
  identity.size = static_cast<long long>(st.st_size);
  identity.modifiedSeconds = st.st_mtim.tv_sec;
  identity.modifiedNanoseconds = st.st_mtim.tv_nsec;
  identity.changedSeconds = st.st_ctim.tv_sec;
  identity.changedNanoseconds = st.st_ctim.tv_nsec;
  return identity;
}

// Whether `st`, looked at after a rename of the file, is the file `read`
// describes with its bytes unchanged: the rename itself sets its change time.
bool SameBytesAfterRename(const struct stat& st, const FileIdentity& read) {
  FileIdentity now = IdentityOf(st);
  now.changedSeconds = read.changedSeconds;
  now.changedNanoseconds = read.changedNanoseconds;
  return now == read;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int Exchange(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

}  // namespace

// ---------------------------------------------------------------------------
// What this disk knows of the files it touched: one record per file (not per
// name: a file is found by its device and number, whatever it is called), so
// that the sharing rule (others may only read an open file) holds inside the
// process, a work file stays locked until it takes its name, and a copy this
// run made stays its own to take back.

struct RealDisk::Names : detail::NameIndex {};

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;

  static FileId Of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  auto operator<=>(const FileId&) const = default;
};

}  // namespace

// Mutex rules: the map, every record in it and the count of open files are
// read and written only while `mutex` is held, and nothing else is called
// while it is: the file system is looked at (stat, a file's handle) and the
// descriptors a record lets go of are closed before or after. An open file
// (RealFile) reaches its record only through these functions; its own fields
// are its user's thread's (disk.h).
//
// A record is made when the disk first has something to tell of a file and
// forgotten, in Settle() alone, as soon as it has nothing left.
struct RealDisk::Files {
  // A file this disk created new and then gave a name with Move (a copy's
  // work file that became the copy), as it was after that move: its file
  // handle, which tells a file made anew under the same number from it
  // (where the file system gives handles), and what any change by others
  // (bits, bytes, owner, another name) changes.
  struct Made {
    std::string handle;
    struct timespec changed, modified;
    mode_t mode;
    off_t size;
    nlink_t links;
    uid_t owner;
    gid_t group;

    Made(const struct stat& st, std::string handleOf)
        : handle(std::move(handleOf)), changed(st.st_ctim), modified(st.st_mtim), mode(st.st_mode),
          size(st.st_size), links(st.st_nlink), owner(st.st_uid), group(st.st_gid) {}
    bool Same(const struct stat& st) const {
      const auto equal = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
      };
      return equal(changed, st.st_ctim) && equal(modified, st.st_mtim) && mode == st.st_mode && size == st.st_size &&
             links == st.st_nlink && owner == st.st_uid && group == st.st_gid;
    }
  };

  struct Record {
    int readers = 0;  // open through this disk for reading
    int writers = 0;  // open through this disk for writing
    // The lock of a file this disk created new (CreateNew), from its creation
    // until this disk renames or deletes it: held by the open file that
    // created it while that is open (`lockedOpen`), then by `lock`, a
    // descriptor of that open file kept when it was closed (RealFile::Close);
    // given up at its close when its caller said the file is done.
    bool lockedOpen = false;
    int lock = -1;
    std::optional<Made> made;

    bool Empty() const { return readers == 0 && writers == 0 && !lockedOpen && lock < 0 && !made; }
  };
  using Records = std::map<FileId, Record>;

  std::mutex mutex;
  Records records;
  std::size_t open = 0;  // the open files: while there are none, no name need be looked at

  ~Files() {
    for (const auto& [id, record] : records) {
      if (record.lock >= 0) ::close(record.lock);
    }
  }

  // Forgets what is known of a file once nothing is left to know.
  void Settle(Records::iterator it) {
    if (it->second.Empty()) records.erase(it);
  }

  // The record of the file `id`; nullptr when there is none. Under `mutex`.
  Record* Find(FileId id) {
    const auto it = records.find(id);
    return it == records.end() ? nullptr : &it->second;
  }
  bool Open(FileId id) {
    const Record* record = Find(id);
    return record != nullptr && (record->readers > 0 || record->writers > 0);
  }

  // Whether the file `native` (a link followed) is open through this disk.
  bool IsOpen(const std::string& native) {
    {
      std::lock_guard lock(mutex);
      if (open == 0) return false;
    }
    struct stat st {};
    return stat(native.c_str(), &st) == 0 && IsOpen(st);
  }
  bool IsOpen(const struct stat& st) {
    std::lock_guard lock(mutex);
    return Open(FileId::Of(st));
  }
  bool IsOpenForWriting(const struct stat& st) {
    std::lock_guard lock(mutex);
    const Record* record = Find(FileId::Of(st));
    return record != nullptr && record->writers > 0;
  }

  // A file opened through this disk; `created`: created new by that opening,
  // which holds its lock.
  void Opened(FileId id, bool writing, bool created = false) {
    int stale = -1;
    {
      std::lock_guard lock(mutex);
      Record& record = records[id];
      if (created) {
        // What is known of a file of the same number, gone meanwhile, was of that file.
        stale = std::exchange(record.lock, -1);
        record.made.reset();
        record.lockedOpen = true;
      }
      (writing ? record.writers : record.readers)++;
      ++open;
    }
    if (stale >= 0) ::close(stale);
  }
  // The open file `id` closes. `created`: it created the file (see Opened);
  // `held`, when not -1, a descriptor of it that keeps holding the lock.
  void Closed(FileId id, bool writing, bool created, int held) {
    {
      std::lock_guard lock(mutex);
      const auto it = records.find(id);
      if (it != records.end()) {
        Record& record = it->second;
        (writing ? record.writers : record.readers)--;
        --open;
        if (created && record.lockedOpen) {
          record.lockedOpen = false;
          record.lock = std::exchange(held, -1);
        }
        Settle(it);
      }
    }
    if (held >= 0) ::close(held);  // the lock was given up meanwhile
  }

  // Whether this disk holds the lock of the file `st` is about.
  bool HoldsLock(const struct stat& st) {
    std::lock_guard lock(mutex);
    const Record* record = Find(FileId::Of(st));
    return record != nullptr && (record->lockedOpen || record->lock >= 0);
  }
  // Gives up the lock of the file `st` is about; true when this disk held it.
  bool ReleaseLock(const struct stat& st) {
    int held = -1;
    {
      std::lock_guard lock(mutex);
      const auto it = records.find(FileId::Of(st));
      if (it == records.end()) return false;
      Record& record = it->second;
      const bool locked = record.lockedOpen || record.lock >= 0;
      record.lockedOpen = false;
      held = std::exchange(record.lock, -1);
      Settle(it);
      if (!locked) return false;
    }
    if (held >= 0) ::close(held);
    return true;
  }

  // Whether the file `st` is about, named `native`, is one this disk made,
  // unchanged since.
  bool Made(const struct stat& st, const std::string& native) {
    std::string handle;
    {
      std::lock_guard lock(mutex);
      const Record* record = Find(FileId::Of(st));
      if (record == nullptr || !record->made || !record->made->Same(st)) return false;
      handle = record->made->handle;
    }
    return handle.empty() || HandleOf(native) == handle;
  }

  // The file `st` is about took the place of another (Replace): it is that
  // file now, with its bits, and no work file of this disk any more.
  void Replaced(const struct stat& st) {
    int held = -1;
    {
      std::lock_guard lock(mutex);
      const auto it = records.find(FileId::Of(st));
      if (it == records.end()) return;
      it->second.lockedOpen = false;
      held = std::exchange(it->second.lock, -1);
      it->second.made.reset();
      Settle(it);
    }
    if (held >= 0) ::close(held);
  }
  // The file `st` is about is now named `native` (Move); `made`: it was one
  // this disk made (Made), looked at before the move. A file this disk
  // created new, or made, counts as made under its new name, as it is now,
  // unless the name no longer leads to that file.
  void Moved(const struct stat& st, const std::string& native, bool made) {
    if (!ReleaseLock(st) && !made) return;
    std::string handle = HandleOf(native);
    struct stat now {};
    if (lstat(native.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return;
    std::lock_guard lock(mutex);
    records[FileId::Of(st)].made.emplace(now, std::move(handle));
  }
  // The file `st` is about lost its name (Delete).
  void Forget(const struct stat& st) {
    std::lock_guard lock(mutex);
    const auto it = records.find(FileId::Of(st));
    if (it == records.end()) return;
    it->second.made.reset();
    Settle(it);
  }

  // The file an open file of this disk was given a name as last
  // (RealFile::GiveName), as it was then: a work file is named just before
  // it replaces its target, and the replacement that comes next takes the
  // file from here instead of looking at the name again (a look would have
  // left the same moment before the rename). Taken by the next replacement
  // only, whatever its source, so that it never outlives that moment.
  void Named(const std::string& native, const struct stat& st) {
    std::lock_guard lock(mutex);
    named = native;
    namedStatus = st;
  }
  bool TakeNamed(const std::string& native, struct stat& st) {
    std::lock_guard lock(mutex);
    if (named.empty()) return false;
    const bool same = named == native;
    if (same) st = namedStatus;
    named.clear();
    return same;
  }
  std::string named;
  struct stat namedStatus {};
};

namespace {

class RealFile : public DiskFile {
 public:
  // `created`: made new by CreateNew, whose lock this open file holds.
  RealFile(int fd, const struct stat& st, bool writing, RealDisk::Files& files, bool created = false)
      : fd_(fd), id_(FileId::Of(st)), counted_(true), writing_(writing), created_(created), files_(files) {
    files_.Opened(id_, writing_, created_);
    // A file opened for reading was looked at through its descriptor just
    // after the open: until it is read, that look is its identity, and
    // asking the file again would tell nothing newer (a change after it
    // shows at the next look).
    if (!writing) {
      opened_ = IdentityOf(st);
      fresh_.store(true, std::memory_order_relaxed);
    }
  }
  // A file made without a name, for writing: counted among the open files
  // once it is named.
  RealFile(int fd, RealDisk::Files& files) : fd_(fd), writing_(true), files_(files) {}
  ~RealFile() override {
    if (fd_ >= 0) Close();
  }

  int Read(char* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return kFileNotOpen;
    fresh_.store(false, std::memory_order_relaxed);
    for (;;) {
      const ssize_t n = ::read(fd_, into, size);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CodeFromErrno(errno);
      got = static_cast<std::size_t>(n);
      return 0;
    }
  }

  int ReadAt(long long offset, char* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return kFileNotOpen;
    // Several threads may read one file at once: the mark is cleared only
    // where it is set, so that their reads don't write one line of memory.
    if (fresh_.load(std::memory_order_relaxed)) fresh_.store(false, std::memory_order_relaxed);
    for (;;) {
      const ssize_t n = ::pread(fd_, into, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return CodeFromErrno(errno);
      got = static_cast<std::size_t>(n);
      return 0;
    }
  }

  int Write(const char* data, std::size_t size) override {
    if (fd_ < 0) return kFileNotOpen;
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return CodeFromErrno(errno, true);
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return 0;
  }

  int Sync() override {
    if (fd_ < 0) return kFileNotOpen;
    return fdatasync(fd_) == 0 ? 0 : CodeFromErrno(errno, true);
  }

  void StartWriteback() override {
    // A failure shows again at the sync that follows.
    if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
  }

  int Identity(FileIdentity& identity) override {
    identity = FileIdentity{};
    if (fd_ < 0) return kFileNotOpen;
    if (fresh_.exchange(false, std::memory_order_relaxed)) {
      identity = opened_;
      return 0;
    }
    struct stat st {};
    if (fstat(fd_, &st) != 0) return CodeFromErrno(errno);
    identity = IdentityOf(st);
    return 0;
  }

  int SetPermissions(unsigned permissions) override {
    if (fd_ < 0) return kFileNotOpen;
    return fchmod(fd_, static_cast<mode_t>(permissions & 07777)) == 0 ? 0 : CodeFromErrno(errno);
  }

  int Size(long long& size) override {
    size = 0;
    if (fd_ < 0) return kFileNotOpen;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return CodeFromErrno(errno);
    size = static_cast<long long>(st.st_size);
    return 0;
  }

  int Rewind() override {
    if (fd_ < 0) return kFileNotOpen;
    fresh_.store(false, std::memory_order_relaxed);
    return lseek(fd_, 0, SEEK_SET) == 0 ? 0 : CodeFromErrno(errno);
  }

  int Close() override { return CloseKeeping(true); }
  int CloseAndUnlock() override { return CloseKeeping(false); }

  // A file without a name yet, to be named `native` (RealDisk::CreateUnnamed).
  // `ownGroupBits`: its bits for others than its owner are meant for the
  // process's own group.
  void WillBe(std::string native, RealDisk::Names* names, bool ownGroupBits) {
    unnamed_ = std::move(native);
    names_ = names;
    ownGroupBits_ = ownGroupBits;
  }

  int GiveName() override {
    if (fd_ < 0) return kFileNotOpen;
    if (names_ == nullptr) return kNotSupported;
    // The descriptor itself, which Linux 6.10 and later allow to the
    // process that opened the file. Older systems allow it to privileged
    // processes only and say ENOENT to others: then the file is named by its
    // descriptor's entry under /proc, a link that linkat follows, from then
    // on (that entry costs the system a walk along /proc at each name).
    static std::atomic<bool> byDescriptor{true};
    const auto viaProc = [this] {
      char self[48];
      std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd_);
      return linkat(AT_FDCWD, self, AT_FDCWD, unnamed_.c_str(), AT_SYMLINK_FOLLOW);
    };
    // Looked at before it has a name (its device and number stay). Bits for
    // others than its owner asked at its making were asked for the
    // process's own group: a folder that gives its files a group of its own
    // gets none of them.
    struct stat st {};
    const bool seen = fstat(fd_, &st) == 0;
    if (ownGroupBits_ && seen && (st.st_mode & 077) != 0 && st.st_gid != OwnGroup()) {
      if (fchmod(fd_, st.st_mode & 0700) != 0) return CodeFromErrno(errno);
      st.st_mode = (st.st_mode & S_IFMT) | (st.st_mode & 0700);
    }
    int linked = -1;
    if (byDescriptor.load(std::memory_order_relaxed)) {
      linked = linkat(fd_, "", AT_FDCWD, unnamed_.c_str(), AT_EMPTY_PATH);
      if (linked != 0 && errno == ENOENT) {
        linked = viaProc();
        if (linked == 0) byDescriptor.store(false, std::memory_order_relaxed);
      }
    } else {
      linked = viaProc();
    }
    if (linked != 0) return errno == EEXIST ? kAlreadyExists : ErrnoCode(errno, unnamed_);
    // Named, it can be looked for by name: an open file as any other.
    if (seen) {
      id_ = FileId::Of(st);
      counted_ = true;
      files_.Opened(id_, true);
      files_.Named(unnamed_, st);
    }
    std::exchange(names_, nullptr)->NoteAdded(unnamed_);
    return 0;
  }

 private:
  // Closes the file; `keepLock`: a file it created keeps its lock, in a
  // descriptor of its own, until the disk renames or deletes the file.
  int CloseKeeping(bool keepLock) {
    if (fd_ < 0) return kFileNotOpen;
    const int fd = std::exchange(fd_, -1);
    // The file leaves the open files before its descriptor is closed: once
    // its last name is gone, its number may be given to the next file made.
    if (counted_) {
      const int held = created_ && keepLock ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
      files_.Closed(id_, writing_, created_, held);
    }
    const int result = ::close(fd);
    return result == 0 || errno == EINTR ? 0 : CodeFromErrno(errno, writing_);
  }

  std::string unnamed_;
  RealDisk::Names* names_ = nullptr;
  int fd_;
  FileId id_;
  bool counted_ = false;  // among the open files of `files_` (a file without a name is not)
  bool writing_;
  bool created_ = false;
  RealDisk::Files& files_;
  bool ownGroupBits_ = false;  // see WillBe
  FileIdentity opened_;  // of a file opened for reading, as it stood then
  // Not read since: `opened_` is its identity. Atomic, as ReadAt may be
  // called from several threads at once.
  std::atomic<bool> fresh_{false};
};

}  // namespace

RealDisk::RealDisk()
    : names_(std::make_unique<Names>()), files_(std::make_unique<Files>()),
      closing_(std::make_unique<detail::CloseQueue>()) {}
RealDisk::~RealDisk() = default;

std::string RealDisk::NativePath(std::string_view name) { return NativePath(name, nullptr); }

std::string RealDisk::NativePath(std::string_view name, NameFacts* facts) {
  if (facts != nullptr) *facts = NameFacts{};
  // A path of the system's own (the user's font folder) is used as it is.
  if (!name.empty() && name[0] == '/') return std::string(name);
  return facts == nullptr ? names_->NativePath(name)
                          : names_->NativePath(name, &facts->folderFound, &facts->missing);
}

namespace {

// The paths of two names of one step, such as a rename's source and target:
// a folder that both lie in is looked up once.
// `secondMissing`: the second name's folder listing has no such name.
void NativePaths(RealDisk& disk, RealDisk::Names& names, std::string_view first, std::string_view second,
                 std::string& firstNative, std::string& secondNative, bool& secondMissing) {
  const auto own = [](std::string_view name) { return !name.empty() && name[0] == '/'; };
  secondMissing = false;
  if (own(first) || own(second)) {
    firstNative = disk.NativePath(first);
    secondNative = disk.NativePath(second);
  } else {
    names.NativePaths(first, second, firstNative, secondNative, &secondMissing);
  }
}

}  // namespace

namespace {

// Opens the regular file `native` for reading. Anything else (a pipe could
// keep the program waiting for ever) gives 5; a file open for writing in
// this process 32.
int OpenSource(const std::string& native, RealDisk::Files& files, std::unique_ptr<DiskFile>& file,
               struct stat& st) {
  if (stat(native.c_str(), &st) != 0) return ErrnoCode(errno, native);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (files.IsOpenForWriting(st)) return kSharingViolation;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno, native);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // changed since the look above
    ::close(fd);
    return kAccessDenied;
  }
  file = std::make_unique<RealFile>(fd, st, false, files);
  return 0;
}

}  // namespace

int RealDisk::OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) {
  struct stat st {};
  return OpenSource(NativePath(name), *files_, file, st);
}

int RealDisk::OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) {
  const std::string native = NativePath(name);
  struct stat st {};
  // A new file needs none of the checks of an existing one: try that first.
  int fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    names_->NoteAdded(native);
  } else {
    if (errno != EEXIST) return CreateCode(errno);
    const bool existed = stat(native.c_str(), &st) == 0;
    if (existed) {
      if (!S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode)) return kAccessDenied;
      if (files_->IsOpen(st)) return kSharingViolation;
    }
    // Emptied only once it is known to be a regular file.
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return errno == ENXIO ? kAccessDenied : CreateCode(errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return kAccessDenied;
    }
    if (ftruncate(fd, 0) != 0) {
      const int code = CodeFromErrno(errno, true);
      ::close(fd);
      return code;
    }
    if (!existed) names_->NoteAdded(native);
  }
  fstat(fd, &st);
  file = std::make_unique<RealFile>(fd, st, true, *files_);
  return 0;
}

int RealDisk::CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) {
  const std::string native = NativePath(name);
  struct stat st {};
  int fd = -1;
  // The bits any new file gets are those the system gives it at creation.
  const bool newFileBits = permissions == kNewFileBits;
  const mode_t mode = static_cast<mode_t>(permissions & 07777);
  for (;;) {
    fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newFileBits ? 0666 : 0600);
    if (fd < 0) return errno == EEXIST ? kAlreadyExists : CreateCode(errno);
    // Locked at once; another run that clears leftovers deletes only what it
    // could lock itself. When it took the new file in the moment before the
    // lock, the file has no name any more (the other run deletes it before
    // it lets the lock go): make it again.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &st) == 0 && st.st_nlink > 0) break;
    ::close(fd);
  }
  names_->NoteAdded(native);
  // As asked, whatever the process's mask; the file already has the bits
  // asked when the mask took none of 0600 away.
  if (!newFileBits && (st.st_mode & 07777) != mode) fchmod(fd, mode);
  // The open file holds the lock, and when closed leaves it to a descriptor
  // of its own until the file is renamed or deleted (RealFile::Close).
  file = std::make_unique<RealFile>(fd, st, true, *files_, true);
  return 0;
}

int RealDisk::CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file, unsigned permissions) {
  NameFacts facts;
  const std::string native = NativePath(target, &facts);
  struct stat st {};
  const bool drawn = (permissions & kDrawnName) != 0;
  permissions &= ~kDrawnName;
  // Its folder's listing tells, where it is current, that the name is free.
  if (!facts.missing && !drawn) {
    if (lstat(native.c_str(), &st) == 0) return kAlreadyExists;
    if (errno != ENOENT) return ErrnoCode(errno, native, facts.folderFound);
  }
  const auto slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
  const bool newFileBits = permissions == kNewFileBits;
  const mode_t mode = static_cast<mode_t>(permissions & 07777);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileBits ? 0666 : mode);
  if (fd < 0) {
    // A file system without unnamed files says so in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kNotSupported;
    return CreateCode(errno);
  }
  // As asked, whatever the process's mask: changed only where the mask
  // took some of them away.
  if (!newFileBits && (mode & ~Mask()) != mode && fchmod(fd, mode) != 0) {
    const int code = CodeFromErrno(errno);
    ::close(fd);
    return code;
  }
  auto unnamed = std::make_unique<RealFile>(fd, *files_);
  unnamed->WillBe(native, names_.get(), !newFileBits && (mode & 077) != 0);
  file = std::move(unnamed);
  return 0;
}

int RealDisk::Replace(std::string_view source, std::string_view target) {
  return ReplaceChecked(source, target, nullptr);
}

int RealDisk::ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) {
  return ReplaceChecked(source, target, &read);
}

// Replace; with `read`, only while the target is the file `read` describes.
int RealDisk::ReplaceChecked(std::string_view source, std::string_view target, const FileIdentity* read) {
  std::string from, to;
  bool toMissing = false;
  NativePaths(*this, *names_, source, target, from, to, toMissing);
  struct stat st {};
  if (!files_->TakeNamed(from, st) && lstat(from.c_str(), &st) != 0) return ErrnoCode(errno, from);
  if (files_->IsOpen(st)) return kSharingViolation;
  const struct stat fromStatus = st;
  // The old file, held across a rename so that its blocks are freed off
  // this thread. An exchange needs no such hold: the old file keeps the
  // work file's name until it is deleted below.
  int old = -1;
  bool holdOld = false;
  const auto hold = [&] {
    if (holdOld) old = ::open(to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  };
  // A target that its folder's listing lacks is not looked for again (a
  // checked one is: it was read a moment ago).
  if (toMissing && read == nullptr) errno = ENOENT;
  if (read != nullptr) toMissing = false;
  if (!toMissing && lstat(to.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      // The file the link points at is replaced; the link stays.
      char* real = realpath(to.c_str(), nullptr);
      if (real == nullptr && read != nullptr && errno == ENOENT) return kFileChanged;  // gone since it was read
      if (real == nullptr) return ErrnoCode(errno, to);
      to = real;
      free(real);
      if (stat(to.c_str(), &st) != 0) return ErrnoCode(errno, to);
    }
    // Changed since it was read: nothing is done.
    if (read != nullptr && IdentityOf(st) != *read) return kFileChanged;
    if (!S_ISREG(st.st_mode) || ReadOnlyMode(st.st_mode)) return kAccessDenied;
    if (files_->IsOpen(st)) return kSharingViolation;
    // The new file is the old one with new text: same owner where this
    // process may give it (an owner change may fail for others), then the
    // same permissions. In this order, since a change of owner clears the
    // set-user-ID and set-group-ID bits.
    // Either is left out when the new file has it already.
    const bool sameOwner =
        S_ISREG(fromStatus.st_mode) && fromStatus.st_uid == st.st_uid && fromStatus.st_gid == st.st_gid;
    if (!sameOwner && chown(from.c_str(), st.st_uid, st.st_gid) != 0 && errno != EPERM) {
      return ErrnoCode(errno, from);
    }
    const bool sameBits = sameOwner && (fromStatus.st_mode & 07777) == (st.st_mode & 07777);
    if (!sameBits && chmod(from.c_str(), st.st_mode & 07777) != 0) return ErrnoCode(errno, from);
    holdOld = st.st_nlink == 1 && st.st_size > 0;
  } else if (errno == ENOENT && read != nullptr) {
    return kFileChanged;  // gone since it was read: not made again
  } else if (errno == ENOENT) {
    const bool defaultBits = S_ISREG(fromStatus.st_mode) && (fromStatus.st_mode & 07777) == DefaultPermissions();
    if (!defaultBits && chmod(from.c_str(), DefaultPermissions()) != 0) {
      return ErrnoCode(errno, from);
    }
  } else {
    return ErrnoCode(errno, to);
  }
  if (read != nullptr) {
    // A look and then a rename would leave a moment in which another
    // program's save (a new file renamed over the page) is replaced unseen.
    // So the two names are exchanged instead, which unlinks nothing: `from`
    // then names whatever the page was at that instant, and only when that
    // is still the file read is it deleted. The window left is that of a
    // program that opened the old file before the exchange without emptying
    // it and writes into it after the look below (a file system offers no
    // way to close it), and, where the system gives coarse file times
    // (before Linux 6.13, which gives a finer time to a change after a
    // look), a write that keeps the size within one tick of its clock.
    if (Exchange(from, to) == 0) {
      const int was = ::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat now {};
      if (was < 0 || fstat(was, &now) != 0 || !SameBytesAfterRename(now, *read)) {
        if (was >= 0) ::close(was);
        PutBack(from, to, fromStatus, now);
        return kFileChanged;
      }
      unlink(from.c_str());
      closing_->Close(was);
      old = -1;
    } else if (errno != EINVAL && errno != ENOSYS) {
      return ErrnoCode(errno, to);
    } else if (hold(), ::rename(from.c_str(), to.c_str()) != 0) {
      // A file system without exchanges: the window is the moment between
      // the look above and this rename.
      const int code = ErrnoCode(errno, to);
      if (old >= 0) ::close(old);
      return code;
    }
  } else if (hold(), ::rename(from.c_str(), to.c_str()) != 0) {
    const int code = ErrnoCode(errno, to);
    if (old >= 0) ::close(old);
    return code;
  }
  if (old >= 0) closing_->Close(old);
  files_->Replaced(fromStatus);
  names_->NoteRemoved(from);
  names_->NoteAdded(to);
  return 0;
}

// After an exchange of the work file `from` (`work` as it was) with the page
// `to` found the page saved anew just before it (`saved`, now at `from`):
// the page gets that save back, and the work file its name again.
void RealDisk::PutBack(const std::string& from, const std::string& to, const struct stat& work,
                       const struct stat& saved) {
  if (Exchange(from, to) != 0) return;
  struct stat back {};
  if (lstat(from.c_str(), &back) != 0 || SameFile(back, work)) return;
  // Yet another save took the page's name between the two exchanges, and
  // with it the new text: that newer save is now at `from`, the older one at
  // the page. One more exchange gives the page the newest, and the older
  // save, which the newer replaced as it would have without this run, goes.
  if (Exchange(from, to) != 0) return;
  if (lstat(from.c_str(), &back) == 0 && SameFile(back, saved)) unlink(from.c_str());
  files_->ReleaseLock(work);
  names_->NoteRemoved(from);
}

int RealDisk::Delete(std::string_view name) {
  const std::string native = NativePath(name);
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return ErrnoCode(errno, native);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // A file that this disk created new, and holds locked still or has only
  // moved since, is its own to delete, read-only or not (a copy, and its work
  // file, has its source's bits); one that another run holds locked is still
  // being written by it.
  const bool own = S_ISREG(st.st_mode) && (files_->HoldsLock(st) || files_->Made(st, native));
  if (!own && !S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode)) return kAccessDenied;
  if (files_->IsOpen(native)) return kSharingViolation;
  int locked = -1;
  if (S_ISREG(st.st_mode) && !files_->ReleaseLock(st)) {
    locked = ::open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (locked >= 0 && flock(locked, LOCK_EX | LOCK_NB) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(locked);
      if (busy) return kSharingViolation;
      locked = -1;
    }
  }
  const int removed = unlink(native.c_str());
  const int err = errno;
  if (locked >= 0) ::close(locked);
  if (removed != 0) return ErrnoCode(err, native);
  if (S_ISREG(st.st_mode)) files_->Forget(st);
  names_->NoteRemoved(native);
  return 0;
}

int RealDisk::Move(std::string_view source, std::string_view target) {
  std::string from, to;
  bool toMissing = false;
  NativePaths(*this, *names_, source, target, from, to, toMissing);
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return ErrnoCode(errno, from);
  if (files_->IsOpen(from)) return kSharingViolation;
  // Whether it is a file this disk made (below), looked at before it moves.
  const bool made = S_ISREG(st.st_mode) && files_->Made(st, from);
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return kAlreadyExists;
    if (errno != EINVAL && errno != ENOSYS) return ErrnoCode(errno, to);
    // A file system without no-replace renames: a hard link refuses an
    // existing target just as well for files.
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? kAlreadyExists : ErrnoCode(errno, to);
    unlink(from.c_str());
  }
  // A file this disk made keeps counting as made under its new name.
  if (S_ISREG(st.st_mode)) files_->Moved(st, to, made);
  names_->NoteRemoved(from);
  names_->NoteAdded(to);
  return 0;
}

int RealDisk::MakeFolder(std::string_view name) {
  const std::string native = NativePath(name);
  if (mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return kAlreadyExists;
    return CreateCode(errno);
  }
  names_->NoteAdded(native);
  return 0;
}

int RealDisk::RemoveFolder(std::string_view name) {
  const std::string native = NativePath(name);
  if (rmdir(native.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return kFolderNotEmpty;
    return ErrnoCode(errno, native);
  }
  names_->NoteRemoved(native);
  return 0;
}

int RealDisk::List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) {
  names.clear();
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  // The folder's entries as its name index has them, or read afresh for it:
  // an album lists its pictures' folder with four patterns and then looks
  // up thousands of names in it, all from one read of the folder.
  // A name with a backslash would read as a path to another file.
  const auto take = [mask](const std::string& name) {
    return name.find('\\') == std::string::npos && WildcardMatch(mask, name);
  };
  std::vector<std::string> found;
  if (const int err = names_->Listing(native, take, found); err != 0) return ErrnoCode(err, native);
  // The folder's own entries, "." before "..", when the mask takes them.
  for (const char* dots : {".", ".."}) {
    if (WildcardMatch(mask, dots)) names.emplace_back(dots);
  }
  if (names.empty()) {
    names = std::move(found);
  } else {
    names.insert(names.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  return 0;
}

int RealDisk::Status(std::string_view name, FileStatus& status) {
  NameFacts facts;
  const std::string native = NativePath(name, &facts);
  // A name that its folder's listing lacks is not looked for again.
  if (facts.missing) return kFileNotFound;
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return ErrnoCode(errno, native, facts.folderFound);
  status = FileStatus{};
  status.link = S_ISLNK(st.st_mode);
  if (status.link && stat(native.c_str(), &st) != 0) {
    status.kind = FileStatus::Kind::Other;  // a link to nothing
    return 0;
  }
  status.kind = S_ISREG(st.st_mode)   ? FileStatus::Kind::File
                : S_ISDIR(st.st_mode) ? FileStatus::Kind::Folder
                                      : FileStatus::Kind::Other;
  status.readOnly = ReadOnlyMode(st.st_mode);
  status.permissions = st.st_mode & 07777;
  status.ownOwner = st.st_uid == OwnUser() && st.st_gid == OwnGroup();
  status.size = st.st_size;
  if (status.link) {
    if (char* real = realpath(native.c_str(), nullptr)) {
      status.linkTarget = real;
      free(real);
    }
  }
  return 0;
}

int RealDisk::SyncFolder(std::string_view folder) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno, native);
  const int code = fsync(fd) == 0 ? 0 : CodeFromErrno(errno, true);
  ::close(fd);
  return code;
}

int RealDisk::SyncAll(std::string_view folder) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno, native);
  const int code = syncfs(fd) == 0 ? 0 : CodeFromErrno(errno, true);
  ::close(fd);
  return code;
}

namespace {

class RealFolderLock : public FolderLock {
 public:
  explicit RealFolderLock(int fd) : fd_(fd) {}
  ~RealFolderLock() override { ::close(fd_); }
  RealFolderLock(const RealFolderLock&) = delete;
  RealFolderLock& operator=(const RealFolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

int RealDisk::LockFolder(std::string_view folder, std::unique_ptr<FolderLock>& lock) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  const int fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno, native);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return kLockViolation;
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return kNotSupported;
    return CodeFromErrno(err);
  }
  lock = std::make_unique<RealFolderLock>(fd);
  return 0;
}

namespace {

// The listing's order: a-z taken as A-Z, ties by the names' own bytes.
bool ListedBefore(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const unsigned char x = upper(a[k]), y = upper(b[k]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

// The least name (ListedBefore) of one run of a folder's entries; "." and
// "..", and a name with a backslash, are never it.
struct LeastName {
  bool found = false;
  std::string name;
  int err = 0;             // a read that failed: its errno
  bool unordered = false;  // the positions did not go as a hashed folder's do

  void Offer(std::string_view entry) {
    if (entry == "." || entry == ".." || entry.find('\\') != std::string_view::npos) return;
    if (!found || ListedBefore(entry, name)) {
      name.assign(entry);
      found = true;
    }
  }
  void Take(const LeastName& other) {
    if (other.found) Offer(other.name);
    if (err == 0) err = other.err;
    unordered = unordered || other.unordered;
  }
};

// The whole folder, read once in the order the file system gives.
LeastName LeastOfAll(int fd) {
  LeastName least;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    least.err = errno;
    ::close(fd);
    return least;
  }
  errno = 0;
  while (const dirent* entry = readdir(dir)) least.Offer(entry->d_name);
  least.err = errno;
  closedir(dir);
  return least;
}

// What a search of the folder `native` gives for `least`: its code, and
// the name where one was found.
int ResultOf(LeastName& least, const std::string& native, std::string& name) {
  if (least.err != 0) return ErrnoCode(least.err, native);
  if (least.found) name = std::move(least.name);
  return 0;
}

// A folder of ext4 that is indexed by the hashes of its names gives its
// entries in the order of their hashes, and a position in it is the hash of
// the entry that comes there: reading it from a position gives every entry
// whose hash is that or more. So the range of the hashes is cut into parts,
// each read from its start, by threads that take the parts in turn, until
// the position of the next entry reaches the part's end: together they give
// every entry (a part
// that holds none reads the first of the next, which leaves the least as
// it is). The kernel's work for each entry, which is all the time a folder
// of tens of thousands of names takes, is then shared out. Anything else
// (another file system, a folder of a few blocks, positions that don't
// grow) is read whole.
constexpr long kExt4Magic = 0xEF53;
constexpr unsigned long kIndexedFolder = 0x00001000;  // FS_INDEX_FL
// A position's upper half is the hash's upper 31 bits (a 64-bit reader's).
constexpr std::uint64_t kHashPositions = std::uint64_t{1} << 31;
// A folder smaller than this (the blocks of about 4,000 names) is read
// whole on one thread: starting more takes longer than it saves.
constexpr off_t kBytesForAPart = 128 * 1024;
constexpr unsigned kMostReaders = 8;

// The part [from, to) of a hashed folder open as `fd` at `from` (to 0: to
// the end).
LeastName LeastOfPart(int fd, std::uint64_t from, std::uint64_t to) {
  LeastName least;
  // A read of about 1,000 names, a fifth of a millisecond of the kernel's
  // work (see the yield below).
  constexpr std::size_t kBuffer = 32 * 1024;
  // A read gives as many entries as its buffer holds, and those past the
  // part's end are the kernel's work for nothing (another part reads them):
  // once the part's share of the hash range read so far tells how many
  // bytes of entries are still to come, a read asks for little more.
  constexpr std::size_t kLeastAsk = 4 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
  std::uint64_t at = from;
  std::uint64_t bytes = 0;  // given so far
  std::size_t ask = kBuffer;
  for (;;) {
    const ssize_t got = getdents64(fd, buffer.get(), ask);
    if (got < 0) {
      least.err = errno;
      return least;
    }
    if (got == 0) return least;
    bytes += static_cast<std::uint64_t>(got);
    // The processor is given up to a thread that waits for it (the one that
    // started the search, woken from a sync, say) after each read rather
    // than at the end of this one's time slice, which takes milliseconds:
    // the readers' work is done whenever, the waiting thread's is what the
    // run then waits for.
    sched_yield();
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.get() + offset);
      offset += entry->d_reclen;
      least.Offer(entry->d_name);
      // The position of the entry after this one; positions only grow, and
      // any other order is not the hashed folder's.
      const auto next = static_cast<std::uint64_t>(entry->d_off);
      if (entry->d_off < 0 || next < at) {
        least.unordered = true;
        return least;
      }
      at = next;
      if (to != 0 && at >= to) return least;
    }
    if (to != 0 && at > from) {
      // The hashes are spread evenly: the bytes to come are to the bytes
      // given as the range still to read is to the range read.
      const long double left = static_cast<long double>(bytes) * static_cast<long double>(to - at) /
                               static_cast<long double>(at - from);
      const auto want = static_cast<std::size_t>(std::min<long double>(left * 1.25L, kBuffer)) + kLeastAsk / 2;
      ask = std::clamp(want, kLeastAsk, kBuffer);
    }
  }
}

// How a folder is read: in parts of its hash range, by up to `readers`
// threads at once, each taking the next part not yet taken; the parts grow
// shorter toward the end of the range, so that the readers end at about
// the same time however the scheduler shares the processors out (one that
// is slowed, by another thread on its processor, say, takes fewer). One
// part where it is not a hashed ext4 folder. The processors the process
// may run on in `usable`.
struct Parting {
  unsigned readers = 1;
  std::vector<std::uint64_t> starts = {0};  // of the parts, in positions' upper halves
};

// A part is never shorter than the share of the range that this many of
// the folder's bytes hold (about 2,000 names): each part costs a descriptor
// and a block read in part.
constexpr off_t kLeastBytesOfAPart = 64 * 1024;

Parting PartingFor(int fd, off_t bytes, cpu_set_t& usable) {
  if (bytes < 2 * kBytesForAPart) return {};
  struct statfs system {};
  if (fstatfs(fd, &system) != 0 || static_cast<long>(system.f_type) != kExt4Magic) return {};
  long flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (static_cast<unsigned long>(flags) & kIndexedFolder) == 0) return {};
  CPU_ZERO(&usable);
  if (sched_getaffinity(0, sizeof usable, &usable) != 0) return {};
  const auto processors = static_cast<unsigned>(CPU_COUNT(&usable));
  const auto bySize = static_cast<std::uint64_t>(std::min<off_t>(bytes / kBytesForAPart, kMostReaders));
  Parting parting;
  parting.readers = static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(processors, bySize)));
  if (parting.readers == 1) return parting;
  // Each part the share of what is left that each reader would take were
  // it cut in two rounds, down to the least part.
  const std::uint64_t least =
      std::max<std::uint64_t>(1, kHashPositions / static_cast<std::uint64_t>(std::max<off_t>(1, bytes / kLeastBytesOfAPart)));
  const std::vector<std::uint64_t> cuts = ShrinkingCuts(kHashPositions, parting.readers, least);
  parting.starts.insert(parting.starts.end(), cuts.begin(), cuts.end());
  return parting;
}

// The least name of the hashed folder `native` (open as `fd`, which it
// takes), read in parts by threads started on the processors of `usable`
// and by the caller of Finish.
class PartedSearch : public FirstEntrySearch {
 public:
  // `threads` readers are started, on the other processors first, the last
  // on this one's.
  PartedSearch(std::string native, int fd, const Parting& parting, const cpu_set_t& usable, unsigned threads)
      : native_(std::move(native)), fd_(fd), usable_(usable), part_(parting.starts.size()) {
    for (std::size_t k = 0; k < part_.size(); ++k) {
      part_[k].from = parting.starts[k] << 32;
      part_[k].to = k + 1 == part_.size() ? 0 : parting.starts[k + 1] << 32;
    }
    // The other processors first, this one last: a new thread is queued on
    // its creator's processor, where it may wait milliseconds before the
    // scheduler moves it, and the parts would be read one after the other.
    std::vector<int> processors;
    const int here = sched_getcpu();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &usable_) && cpu != here) processors.push_back(cpu);
    }
    processors.push_back(here);
    threads_.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
      pthread_t thread;
      if (!Start(processors[t % processors.size()], thread)) break;
      threads_.push_back(thread);
    }
  }
  ~PartedSearch() override {
    if (fd_ < 0) return;
    next_ = part_.size();  // no more parts taken
    Join();
    ::close(fd_);
  }
  PartedSearch(const PartedSearch&) = delete;
  PartedSearch& operator=(const PartedSearch&) = delete;

  bool Ready() override { return read_.load(std::memory_order_acquire) == part_.size(); }

  int Finish(std::string& name) override {
    name.clear();
    ReadParts();
    Join();
    LeastName least;
    for (const Part& part : part_) least.Take(part.least);
    if (least.unordered && least.err == 0) {
      // Not the hashed folder it looked like: read whole, as any other.
      least = LeastOfAll(fd_);  // (which closes it)
    } else {
      ::close(fd_);
    }
    fd_ = -1;
    return ResultOf(least, native_, name);
  }

 private:
  struct Part {
    std::uint64_t from = 0, to = 0;
    LeastName least;
  };

  // Reads parts until none is left to take, each through a descriptor of
  // its own (a position is its descriptor's), opened by the thread that
  // takes the part.
  void ReadParts() {
    for (std::size_t k; (k = next_.fetch_add(1)) < part_.size();) {
      Part& part = part_[k];
      const int fd = ::open(native_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || lseek(fd, static_cast<off_t>(part.from), SEEK_SET) < 0) {
        part.least.unordered = true;  // read whole instead
      } else {
        part.least = LeastOfPart(fd, part.from, part.to);
      }
      if (fd >= 0) ::close(fd);
      read_.fetch_add(1, std::memory_order_release);
    }
  }

  static void* Read(void* data) {
    auto& search = *static_cast<PartedSearch*>(data);
    // Started on a processor of its own (Start); from here on the scheduler
    // may move it as it likes.
    sched_setaffinity(0, sizeof search.usable_, &search.usable_);
    search.ReadParts();
    return nullptr;
  }

  bool Start(int cpu, pthread_t& thread) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    bool started = pthread_attr_setaffinity_np(&attributes, sizeof one, &one) == 0 &&
                   pthread_create(&thread, &attributes, Read, this) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) started = pthread_create(&thread, nullptr, Read, this) == 0;
    return started;
  }

  void Join() {
    for (const pthread_t thread : threads_) pthread_join(thread, nullptr);
    threads_.clear();
  }

  std::string native_;
  int fd_;
  cpu_set_t usable_;
  std::vector<Part> part_;
  std::atomic<std::size_t> next_{0};  // the next part to take
  std::atomic<std::size_t> read_{0};  // parts read
  std::vector<pthread_t> threads_;
};

// The search for a folder that is read whole: done at once.
class FoundSearch : public FirstEntrySearch {
 public:
  FoundSearch(int code, std::string name) : code_(code), name_(std::move(name)) {}
  bool Ready() override { return true; }
  int Finish(std::string& name) override {
    name = std::move(name_);
    return code_;
  }

 private:
  int code_;
  std::string name_;
};

// A folder opened to look for its least name, and how it is to be read.
struct FolderToRead {
  int fd = -1;
  Parting parting;
  cpu_set_t usable;
  bool InParts() const { return parting.starts.size() > 1; }
};

// Opens the folder `native` into `folder`; gives 0 or the code.
int OpenToRead(const std::string& native, FolderToRead& folder) {
  folder.fd = ::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder.fd < 0) return ErrnoCode(errno, native);
  struct stat st {};
  if (fstat(folder.fd, &st) == 0) folder.parting = PartingFor(folder.fd, st.st_size, folder.usable);
  return 0;
}

}  // namespace

int RealDisk::FirstEntry(std::string_view folder, std::string& name) {
  name.clear();
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  FolderToRead opened;
  if (const int code = OpenToRead(native, opened); code != 0) return code;
  if (opened.InParts()) {
    // This thread is one of the readers.
    return PartedSearch(native, opened.fd, opened.parting, opened.usable, opened.parting.readers - 1).Finish(name);
  }
  LeastName least = LeastOfAll(opened.fd);
  return ResultOf(least, native, name);
}

std::unique_ptr<FirstEntrySearch> RealDisk::StartFirstEntry(std::string_view folder) {
  const std::string native = folder.empty() ? std::string(".") : NativePath(folder);
  FolderToRead opened;
  if (const int code = OpenToRead(native, opened); code != 0) return std::make_unique<FoundSearch>(code, std::string());
  if (!opened.InParts()) {
    ::close(opened.fd);
    return Disk::StartFirstEntry(folder);
  }
  // A reader on every processor, this one's too: the caller has other work
  // until Finish, and then reads as well.
  return std::make_unique<PartedSearch>(native, opened.fd, opened.parting, opened.usable, opened.parting.readers);
}

}  // namespace common
