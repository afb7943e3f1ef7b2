#include "common/disk.h"

#include <chrono>
#include <future>
#include <memory>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "work_names.h"

namespace common {

const char* DiskStepName(DiskStep step) {
  switch (step) {
    case DiskStep::OpenRead: return "open for reading";
    case DiskStep::OpenWrite: return "open for writing";
    case DiskStep::CreateNew: return "create";
    case DiskStep::Read: return "read";
    case DiskStep::Write: return "write";
    case DiskStep::Sync: return "sync";
    case DiskStep::Close: return "close";
    case DiskStep::Size: return "size";
    case DiskStep::Rewind: return "rewind";
    case DiskStep::Replace: return "replace";
    case DiskStep::Delete: return "delete";
    case DiskStep::Copy: return "copy";
    case DiskStep::Move: return "move";
    case DiskStep::MakeFolder: return "make folder";
    case DiskStep::RemoveFolder: return "remove folder";
    case DiskStep::List: return "list";
    case DiskStep::Status: return "status";
    case DiskStep::SyncAll: return "sync all";
    case DiskStep::ReadAt: return "read at";
    case DiskStep::CreateUnnamed: return "create unnamed";
    case DiskStep::GiveName: return "name";
    case DiskStep::SyncFolder: return "sync folder";
  }
  return "?";
}

int DiskWrapper::OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) {
  return target_.OpenRead(name, file);
}
int DiskWrapper::OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) {
  return target_.OpenWrite(name, file);
}
int DiskWrapper::CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) {
  return target_.CreateNew(name, permissions, file);
}
int DiskWrapper::Replace(std::string_view source, std::string_view target) { return target_.Replace(source, target); }
int DiskWrapper::Delete(std::string_view name) { return target_.Delete(name); }
int DiskWrapper::Move(std::string_view source, std::string_view target) { return target_.Move(source, target); }
int DiskWrapper::MakeFolder(std::string_view name) { return target_.MakeFolder(name); }
int DiskWrapper::RemoveFolder(std::string_view name) { return target_.RemoveFolder(name); }
int DiskWrapper::List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) {
  return target_.List(folder, mask, names);
}
int DiskWrapper::Status(std::string_view name, FileStatus& status) { return target_.Status(name, status); }
int DiskWrapper::SyncAll(std::string_view folder) { return target_.SyncAll(folder); }
int DiskWrapper::CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file, unsigned permissions) {
  return target_.CreateUnnamed(target, file, permissions);
}

int DiskWrapper::LockFolder(std::string_view folder, std::unique_ptr<FolderLock>& lock) {
  return target_.LockFolder(folder, lock);
}

int DiskFile::GiveName() { return kNotSupported; }
void DiskFile::StartWriteback() {}
int DiskFile::CloseAndUnlock() { return Close(); }
int Disk::LockFolder(std::string_view, std::unique_ptr<FolderLock>&) { return kNotSupported; }
int DiskWrapper::FirstEntry(std::string_view folder, std::string& name) { return target_.FirstEntry(folder, name); }
int Disk::FirstEntry(std::string_view folder, std::string& name) {
  name.clear();
  std::vector<std::string> names;
  const int code = List(folder, "*.*", names);
  if (code != 0) return code;
  for (std::string& entry : names) {
    if (entry == "." || entry == "..") continue;
    name = std::move(entry);
    break;
  }
  return 0;
}
std::unique_ptr<FirstEntrySearch> DiskWrapper::StartFirstEntry(std::string_view folder) {
  return target_.StartFirstEntry(folder);
}

namespace {

// FirstEntry on a thread of its own.
class FirstEntryOnAThread : public FirstEntrySearch {
 public:
  FirstEntryOnAThread(Disk& disk, std::string_view folder)
      : found_(std::async(std::launch::async, [&disk, folder = std::string(folder)] {
          std::pair<int, std::string> found;
          found.first = disk.FirstEntry(folder, found.second);
          return found;
        })) {}
  bool Ready() override { return found_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  int Finish(std::string& name) override {
    auto [code, first] = found_.get();
    name = std::move(first);
    return code;
  }

 private:
  std::future<std::pair<int, std::string>> found_;
};

}  // namespace

std::unique_ptr<FirstEntrySearch> Disk::StartFirstEntry(std::string_view folder) {
  return std::make_unique<FirstEntryOnAThread>(*this, folder);
}
int DiskWrapper::ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) {
  return target_.ReplaceIfSame(source, target, read);
}
int DiskWrapper::SyncFolder(std::string_view folder) { return target_.SyncFolder(folder); }

int DiskFile::Identity(FileIdentity&) { return kNotSupported; }
int DiskFile::SetPermissions(unsigned) { return kNotSupported; }
int Disk::ReplaceIfSame(std::string_view, std::string_view, const FileIdentity&) { return kNotSupported; }
int Disk::SyncFolder(std::string_view folder) { return SyncAll(folder); }
int Disk::CreateUnnamed(std::string_view, std::unique_ptr<DiskFile>&, unsigned) { return kNotSupported; }
int Disk::Copy(std::string_view source, std::string_view target) { return CopyFile(*this, source, target); }

// An empty folder adds no separator, so the name stays relative to the working folder. Both kinds
// of slash count as an ending: "Album" and "Album/" both give "Album/Cat.jpg".
std::string JoinName(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (!joined.empty() && joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined += name;
  return joined;
}

// Puts a "." part before the name as the mark of a listed name: "Album" and "Cat.jpg" give
// "Album/./Cat.jpg", an empty folder and "page.htm" give "././page.htm". The path still leads to
// the same file, and IoError takes the mark out again before the name is shown.
std::string ListedName(std::string_view folder, std::string_view name) {
  std::string joined = folder.empty() ? std::string(".") : std::string(folder);
  if (joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined += "./";
  joined += name;
  return joined;
}

namespace {

bool Separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

int MakeFolders(Disk& disk, std::string_view path) {
  while (path.size() > 1 && Separator(path.back())) path.remove_suffix(1);
  if (path.empty() || (path.size() == 1 && Separator(path[0]))) return 0;  // the working folder, the root
  // From the folder itself outwards while folders are missing: most of the
  // time the folder is there, and one look at it is all it takes.
  FileStatus status;
  int code = disk.Status(path, status);
  if (code == 0) return status.kind == FileStatus::Kind::Folder ? 0 : kPathNotFound;
  // Only a missing name is worth creating. Any other failure, such as no access, goes back to the
  // caller as it is.
  if (code != kFileNotFound && code != kPathNotFound) return code;
  std::size_t end = path.size();
  while (end > 0 && !Separator(path[end - 1])) --end;
  // With "a/b/c" missing, this calls itself on "a/b/", whose trailing slash is stripped there. A
  // single relative name leaves end at 0: its parent is the working folder.
  if (end > 0) {
    if (const int parent = MakeFolders(disk, path.substr(0, end)); parent != 0) return parent;
  }
  code = disk.MakeFolder(path);
  if (code != kAlreadyExists) return code;
  // Made meanwhile by someone else, or a name that is no folder.
  code = disk.Status(path, status);
  if (code != 0) return code;
  return status.kind == FileStatus::Kind::Folder ? 0 : kPathNotFound;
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
    work = detail::NewWorkName(folder, name);
    const int code = disk.CreateNew(work, status.permissions, out);
    if (code == 0) break;
    if (code != kAlreadyExists || attempt == detail::kWorkNameAttempts) return code;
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

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Compares the whole name, ignoring case for ASCII letters only; bytes of other letters must be
// equal.
bool WildcardMatch(std::string_view p, std::string_view n) {
  // Iterative matcher with one star back-tracking point: linear in practice.
  std::size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && Upper(p[pi]) == Upper(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      // Lets the star match nothing at first and notes where to come back to. An earlier star is
      // forgotten, as the latest one can take up whatever is needed.
      starP = pi++;
      starN = ni;
    } else if (starP != std::string_view::npos) {
      // Lets the star take one character more and tries the rest again. For "a*b" on "aXbYb" the
      // first b fits too early, so the star grows from "X" to "XbY" and the last b ends the match.
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // A trailing ".*" may also match the end of the name.
  if (pi + 2 == p.size() && p[pi] == '.' && p[pi + 1] == '*') return true;
  return pi == p.size();
}

void Checked(int code, std::string_view file, IoStep step) {
  if (code != 0) throw IoError(code, std::string(file), step);
}

void Checked(int code, std::string_view file) {
  if (code != 0) throw IoError(code, std::string(file));
}

}  // namespace common
