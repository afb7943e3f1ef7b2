#include "common/real_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "common/short_string.h"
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
// The files open through this disk, so that the sharing rule (others may only
// read an open file) holds inside the process.

struct RealDisk::Names : detail::NameIndex {};

namespace {

// Set in a child process made by fork(), which has none of its parent's
// threads: the child closes what it lets go of at once.
std::atomic<bool> forkedChild{false};

void NoteForkedChild() { forkedChild = true; }

// Lets go of files that a replacement took the last name of. The blocks of
// such a file are freed when its last descriptor closes, and a file system
// that discards freed blocks at once (as on many virtual disks) waits for
// the device there, for milliseconds per file: in a run that replaces
// thousands of files that wait would be most of the run. Helper threads
// close the descriptors, several at a time, so that the waits overlap and
// the run goes on meanwhile. Few are kept waiting, so the space comes back
// soon; all are closed before the disk goes.
class Releaser {
 public:
  Releaser() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, NoteForkedChild); });
  }
  ~Releaser() {
    if (forkedChild) {
      // The parent's threads are not this process's to join.
      static_cast<void>(new std::vector<std::thread>(std::move(threads_)));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Closes `fd` soon, on a helper thread.
  void Release(int fd) {
    if (forkedChild) {
      ::close(fd);
      return;
    }
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
    waiting_.push_back(fd);
    if (waiting_.size() > idle_ && threads_.size() < kThreads) {  // more waiting than free threads
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        if (threads_.empty()) {  // no thread to be had: closed here
          waiting_.pop_back();
          lock.unlock();
          ::close(fd);
          return;
        }
      }
    }
    lock.unlock();
    wake_.notify_one();
  }

 private:
  static constexpr std::size_t kThreads = 16;
  static constexpr std::size_t kMostWaiting = 64;

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (waiting_.empty()) return;  // stopping, and nothing left
      const int fd = waiting_.front();
      waiting_.pop_front();
      room_.notify_one();
      lock.unlock();
      ::close(fd);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable room_;
  std::deque<int> waiting_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace

struct RealDisk::OpenFiles {
  struct Count {
    int readers = 0;
    int writers = 0;
  };
  std::mutex mutex;
  std::map<std::pair<dev_t, ino_t>, Count> open;
  // The files this disk created new, each with a descriptor that holds its
  // lock until the disk renames or deletes the file.
  std::map<std::pair<dev_t, ino_t>, int> locks;
  // The files this disk created new and then gave a name with Move (a copy's
  // work file that became the copy), each as it was after that move: its
  // file handle, which tells a file made anew under the same number from it
  // (where the file system gives handles), and what any change by others
  // (bits, bytes, owner, another name) changes.
  struct Left {
    std::string handle;
    struct timespec changed, modified;
    mode_t mode;
    off_t size;
    nlink_t links;
    uid_t owner;
    gid_t group;

    Left(const struct stat& st, std::string handleOf)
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
  std::map<std::pair<dev_t, ino_t>, Left> made;
  Releaser releaser;

  ~OpenFiles() {
    for (const auto& [file, fd] : locks) ::close(fd);
  }

  // The descriptors of files made without a name (RealDisk::CreateUnnamed)
  // that have been named and are still open for writing. Such a file is not
  // counted in `open`: it can't be looked for by name until it is named, and
  // then it is closed at once, so its identity is asked of its descriptor
  // only when another step looks for an open file meanwhile, instead of for
  // every file made.
  std::vector<int> named;

  // The count of the file `native` (a link followed); nullptr when not open.
  const Count* Find(const std::string& native) {
    if (open.empty() && named.empty()) return nullptr;
    struct stat st {};
    if (stat(native.c_str(), &st) != 0) return nullptr;
    return Find(st);
  }
  const Count* Find(const struct stat& st) {
    static constexpr Count kOneWriter{0, 1};
    for (const int fd : named) {
      struct stat file {};
      if (fstat(fd, &file) == 0 && file.st_dev == st.st_dev && file.st_ino == st.st_ino) return &kOneWriter;
    }
    const auto it = open.find({st.st_dev, st.st_ino});
    return it == open.end() ? nullptr : &it->second;
  }
  void AddNamed(int fd) {
    std::lock_guard lock(mutex);
    named.push_back(fd);
  }
  void RemoveNamed(int fd) {
    std::lock_guard lock(mutex);
    std::erase(named, fd);
  }
  bool IsOpen(const std::string& native) {
    std::lock_guard lock(mutex);
    return Find(native) != nullptr;
  }
  bool IsOpen(const struct stat& st) {
    std::lock_guard lock(mutex);
    return Find(st) != nullptr;
  }
  bool IsOpenForWriting(const struct stat& st) {
    std::lock_guard lock(mutex);
    const Count* count = Find(st);
    return count != nullptr && count->writers > 0;
  }
  void Add(dev_t dev, ino_t ino, bool writing) {
    std::lock_guard lock(mutex);
    auto& count = open[{dev, ino}];
    (writing ? count.writers : count.readers)++;
  }
  void HoldLock(const struct stat& st, int fd) {
    std::lock_guard lock(mutex);
    const auto [it, added] = locks.try_emplace({st.st_dev, st.st_ino}, fd);
    if (!added) ::close(std::exchange(it->second, fd));  // a file of the same number, gone meanwhile
  }
  // Whether this disk holds the lock of the file `st` is about.
  bool HoldsLock(const struct stat& st) {
    std::lock_guard lock(mutex);
    return locks.count({st.st_dev, st.st_ino}) != 0;
  }
  // Gives up the lock of the file `st` is about; true when this disk held it.
  bool ReleaseLock(const struct stat& st) {
    std::lock_guard lock(mutex);
    const auto it = locks.find({st.st_dev, st.st_ino});
    if (it == locks.end()) return false;
    ::close(it->second);
    locks.erase(it);
    return true;
  }
  // Notes that the file `st` is about, now named `native`, is one this disk
  // made, as it is now, unless the name no longer leads to that file.
  void NoteMade(const struct stat& st, const std::string& native) {
    std::string handle = HandleOf(native);
    struct stat now {};
    if (lstat(native.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return;
    std::lock_guard lock(mutex);
    made.insert_or_assign({st.st_dev, st.st_ino}, Left(now, std::move(handle)));
  }
  // Whether the file `st` is about, named `native`, is one this disk made,
  // unchanged since.
  bool Made(const struct stat& st, const std::string& native) {
    std::string handle;
    {
      std::lock_guard lock(mutex);
      const auto it = made.find({st.st_dev, st.st_ino});
      if (it == made.end() || !it->second.Same(st)) return false;
      handle = it->second.handle;
    }
    return handle.empty() || HandleOf(native) == handle;
  }
  void Forget(const struct stat& st) {
    std::lock_guard lock(mutex);
    made.erase({st.st_dev, st.st_ino});
  }
  void Remove(dev_t dev, ino_t ino, bool writing) {
    std::lock_guard lock(mutex);
    const auto it = open.find({dev, ino});
    if (it == open.end()) return;
    (writing ? it->second.writers : it->second.readers)--;
    if (it->second.readers <= 0 && it->second.writers <= 0) open.erase(it);
  }
};

namespace {

class RealFile : public DiskFile {
 public:
  RealFile(int fd, const struct stat& st, bool writing, RealDisk::OpenFiles& open)
      : fd_(fd), dev_(st.st_dev), ino_(st.st_ino), writing_(writing), open_(open) {
    open_.Add(dev_, ino_, writing_);
  }
  // A file made without a name, for writing: counted among the open files
  // once it is named (see OpenFiles::named).
  RealFile(int fd, RealDisk::OpenFiles& open) : fd_(fd), dev_(0), ino_(0), writing_(true), open_(open) {}
  ~RealFile() override {
    if (fd_ >= 0) Close();
  }

  int Read(char* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (fd_ < 0) return kFileNotOpen;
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

  int Identity(FileIdentity& identity) override {
    identity = FileIdentity{};
    if (fd_ < 0) return kFileNotOpen;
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
    return lseek(fd_, 0, SEEK_SET) == 0 ? 0 : CodeFromErrno(errno);
  }

  int Close() override {
    if (fd_ < 0) return kFileNotOpen;
    // A named file leaves the open files before its descriptor, whose number
    // the next file opened may take, is closed.
    if (unnamed_.empty()) {
      open_.Remove(dev_, ino_, writing_);
    } else if (names_ == nullptr) {
      open_.RemoveNamed(fd_);
    }
    const int result = ::close(std::exchange(fd_, -1));
    return result == 0 || errno == EINTR ? 0 : CodeFromErrno(errno, writing_);
  }

  // A file without a name yet, to be named `native` (RealDisk::CreateUnnamed).
  void WillBe(std::string native, RealDisk::Names* names) {
    unnamed_ = std::move(native);
    names_ = names;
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
    open_.AddNamed(fd_);
    std::exchange(names_, nullptr)->NoteAdded(unnamed_);
    return 0;
  }

 private:
  std::string unnamed_;
  RealDisk::Names* names_ = nullptr;
  int fd_;
  dev_t dev_;
  ino_t ino_;
  bool writing_;
  RealDisk::OpenFiles& open_;
};

}  // namespace

RealDisk::RealDisk() : names_(std::make_unique<Names>()), open_(std::make_unique<OpenFiles>()) {}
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
int OpenSource(const std::string& native, RealDisk::OpenFiles& open, std::unique_ptr<DiskFile>& file,
               struct stat& st) {
  if (stat(native.c_str(), &st) != 0) return ErrnoCode(errno, native);
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (open.IsOpenForWriting(st)) return kSharingViolation;
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ErrnoCode(errno, native);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // changed since the look above
    ::close(fd);
    return kAccessDenied;
  }
  file = std::make_unique<RealFile>(fd, st, false, open);
  return 0;
}

}  // namespace

int RealDisk::OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) {
  struct stat st {};
  return OpenSource(NativePath(name), *open_, file, st);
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
      if (open_->IsOpen(st)) return kSharingViolation;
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
  file = std::make_unique<RealFile>(fd, st, true, *open_);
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
  // The lock lives on in a second descriptor until the file is renamed or
  // deleted, also after the file itself is closed.
  const int held = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (held >= 0) open_->HoldLock(st, held);
  file = std::make_unique<RealFile>(fd, st, true, *open_);
  return 0;
}

int RealDisk::CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file) {
  NameFacts facts;
  const std::string native = NativePath(target, &facts);
  struct stat st {};
  // Its folder's listing tells, where it is current, that the name is free.
  if (!facts.missing) {
    if (lstat(native.c_str(), &st) == 0) return kAlreadyExists;
    if (errno != ENOENT) return ErrnoCode(errno, native, facts.folderFound);
  }
  const auto slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash == 0 ? 1 : slash);
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A file system without unnamed files says so in one of these ways.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return kNotSupported;
    return CreateCode(errno);
  }
  auto unnamed = std::make_unique<RealFile>(fd, *open_);
  unnamed->WillBe(native, names_.get());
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
  if (lstat(from.c_str(), &st) != 0) return ErrnoCode(errno, from);
  if (open_->IsOpen(st)) return kSharingViolation;
  const struct stat fromStatus = st;
  int old = -1;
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
    if (open_->IsOpen(st)) return kSharingViolation;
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
    // The old file, held so that its blocks are freed off this thread.
    if (st.st_nlink == 1 && st.st_size > 0) old = ::open(to.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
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
      if (old >= 0) ::close(old);
      const int was = ::open(from.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      struct stat now {};
      if (was < 0 || fstat(was, &now) != 0 || !SameBytesAfterRename(now, *read)) {
        if (was >= 0) ::close(was);
        PutBack(from, to, fromStatus, now);
        return kFileChanged;
      }
      unlink(from.c_str());
      open_->releaser.Release(was);
      old = -1;
    } else if (errno != EINVAL && errno != ENOSYS) {
      const int code = ErrnoCode(errno, to);
      if (old >= 0) ::close(old);
      return code;
    } else if (::rename(from.c_str(), to.c_str()) != 0) {
      // A file system without exchanges: the window is the moment between
      // the look above and this rename.
      const int code = ErrnoCode(errno, to);
      if (old >= 0) ::close(old);
      return code;
    }
  } else if (::rename(from.c_str(), to.c_str()) != 0) {
    const int code = ErrnoCode(errno, to);
    if (old >= 0) ::close(old);
    return code;
  }
  if (old >= 0) open_->releaser.Release(old);
  open_->ReleaseLock(fromStatus);
  open_->Forget(fromStatus);  // it is the replaced file now, with that file's bits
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
  open_->ReleaseLock(work);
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
  const bool own = S_ISREG(st.st_mode) && (open_->HoldsLock(st) || open_->Made(st, native));
  if (!own && !S_ISLNK(st.st_mode) && ReadOnlyMode(st.st_mode)) return kAccessDenied;
  if (open_->IsOpen(native)) return kSharingViolation;
  int locked = -1;
  if (S_ISREG(st.st_mode) && !open_->ReleaseLock(st)) {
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
  if (S_ISREG(st.st_mode)) open_->Forget(st);
  names_->NoteRemoved(native);
  return 0;
}

int RealDisk::Move(std::string_view source, std::string_view target) {
  std::string from, to;
  bool toMissing = false;
  NativePaths(*this, *names_, source, target, from, to, toMissing);
  struct stat st {};
  if (lstat(from.c_str(), &st) != 0) return ErrnoCode(errno, from);
  if (open_->IsOpen(from)) return kSharingViolation;
  // Whether it is a file this disk made (below), looked at before it moves.
  const bool made = S_ISREG(st.st_mode) && open_->Made(st, from);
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
  if (S_ISREG(st.st_mode) && (open_->ReleaseLock(st) || made)) open_->NoteMade(st, to);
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
  status.size = st.st_size;
  if (status.link) {
    if (char* real = realpath(native.c_str(), nullptr)) {
      status.linkTarget = real;
      free(real);
    }
  }
  return 0;
}

int RealDisk::Copy(std::string_view source, std::string_view target) { return CopyFile(*this, source, target); }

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

}  // namespace common
