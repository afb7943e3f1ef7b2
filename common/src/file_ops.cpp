/*
 * Carries out copying, moving, deleting and folder making on the real file system. Each operation
 * turns the given name into a native path, refuses what must not be touched, makes the system call
 * and returns 0 or an error code. The open-file registry is asked before a file is copied, moved
 * or deleted. NotePathAdded and NotePathRemoved follow each name that appears or goes, and only
 * after the system call has succeeded, so a new operation must report its names likewise.
 */
#include "common/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/io_error.h"
#include "common/paths.h"
#include "open_registry.h"

namespace common {

namespace {

// A write may take only part of the data, so this goes on with the rest, and starts again after a
// signal. On false, errno is still that of the failed write, and the caller must read it before
// any other call.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// ENOENT alone does not tell whether the file or a folder on the way is missing, so the path is
// looked at again. The caller's errno comes in as a value, which that second look can't disturb.
int detail::ErrnoCode(int err, const std::string& nativePath) {
  return err == ENOENT ? MissingCode(nativePath) : CodeFromErrno(err);
}

// For "a/b.txt" the folder "a" is checked: if it is there, only the file is missing. A path
// without a slash, or with its only slash in front, lies in the working folder or the root, which
// need no check.
int detail::MissingCode(const std::string& native) {
  const auto slash = native.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return kFileNotFound;
  struct stat st {};
  const std::string folder = native.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

// A path that can't be examined counts as not read-only.
bool IsReadOnly(const std::string& nativePath) {
  struct stat st {};
  return stat(nativePath.c_str(), &st) == 0 && detail::ReadOnlyMode(st.st_mode);
}

int CopyFileNoReplace(std::string_view source, std::string_view target) {
  const std::string from = NativePath(source);
  const std::string to = NativePath(target);
  struct stat st {};
  if (stat(from.c_str(), &st) != 0) return detail::ErrnoCode(errno, from);
  // Checked before opening, since opening a pipe, for one, could wait without end.
  if (!S_ISREG(st.st_mode)) return kAccessDenied;
  if (detail::IsOpenForWriting(from)) return kSharingViolation;
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return detail::ErrnoCode(errno, from);
  // O_EXCL makes the check for an existing target and the creation one step. The umask still cuts
  // the mode here, 0664 becoming 0644 under 022, until the fchmodat at the end.
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    // The code is worked out before close(in), which may change errno.
    const int code = errno == EEXIST ? kAlreadyExists : detail::ErrnoCode(errno, to);
    close(in);
    return code;
  }
  NotePathAdded(to);
  int code = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      code = CodeFromErrno(errno);
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buffer, static_cast<std::size_t>(n))) {
      code = CodeFromErrno(errno, true);
      break;
    }
  }
  close(in);
  // Some file systems report a failed write only at close, so this result counts too. An earlier
  // error is kept, being the cause.
  if (close(out) != 0 && code == 0) code = CodeFromErrno(errno, true);
  if (code != 0) {
    // A copy that could not be finished is not left behind half-written.
    unlink(to.c_str());
    NotePathRemoved(to);
    return code;
  }
  fchmodat(AT_FDCWD, to.c_str(), st.st_mode & 07777, 0);  // as the source, whatever the umask
  return 0;
}

int MoveNoReplace(std::string_view source, std::string_view target) {
  const std::string from = NativePath(source);
  const std::string to = NativePath(target);
  struct stat st {};
  // lstat, because a symbolic link is moved itself and not what it points to.
  if (lstat(from.c_str(), &st) != 0) return detail::ErrnoCode(errno, from);
  if (detail::IsOpenInProcess(from)) return kSharingViolation;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return kAlreadyExists;
    if (errno != EINVAL && errno != ENOSYS) return detail::ErrnoCode(errno, to);
    // A file system without no-replace renames: a hard link refuses an
    // existing target just as well for files.
    if (S_ISDIR(st.st_mode)) return kAccessDenied;
    if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? kAlreadyExists : detail::ErrnoCode(errno, to);
    unlink(from.c_str());
  }
  NotePathRemoved(from);
  NotePathAdded(to);
  return 0;
}

int DeleteFileByName(std::string_view name) {
  const std::string native = NativePath(name);
  struct stat st {};
  if (lstat(native.c_str(), &st) != 0) return detail::ErrnoCode(errno, native);
  if (S_ISDIR(st.st_mode)) return kAccessDenied;
  // unlink asks for write permission on the folder, not on the file, so a read-only file has to be
  // refused here. A link's own mode says nothing about that and is passed over.
  if (!S_ISLNK(st.st_mode) && detail::ReadOnlyMode(st.st_mode)) return kAccessDenied;
  if (detail::IsOpenInProcess(native)) return kSharingViolation;
  if (unlink(native.c_str()) != 0) return detail::ErrnoCode(errno, native);
  NotePathRemoved(native);
  return 0;
}

int CreateFolder(std::string_view name) {
  const std::string native = NativePath(name);
  if (mkdir(native.c_str(), 0777) != 0) {
    if (errno == EEXIST) return kAlreadyExists;
    // The new folder itself can't be what is missing, so ENOENT means its parent.
    if (errno == ENOENT) return kPathNotFound;
    return detail::ErrnoCode(errno, native);
  }
  NotePathAdded(native);
  return 0;
}

void CreateFolderChecked(std::string_view name) {
  // An existing folder raises an error here too, as kAlreadyExists.
  if (const int code = CreateFolder(name); code != 0) throw IoError(code);
}

int RemoveFolder(std::string_view name) {
  const std::string native = NativePath(name);
  if (rmdir(native.c_str()) != 0) {
    // Systems may use either errno for a folder with entries. Caught here, because CodeFromErrno
    // would make both kAlreadyExists.
    if (errno == ENOTEMPTY || errno == EEXIST) return 145;  // the folder is not empty
    return detail::ErrnoCode(errno, native);
  }
  NotePathRemoved(native);
  return 0;
}

}  // namespace common
