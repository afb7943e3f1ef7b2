// The disk: every file step of the programs goes through one Disk, so that
// the rules the programs' users know (names looked up without regard to ASCII
// case, an open file shared for reading only, their error codes) hold in one
// place, and so that a test can put a wrapper in between that fails any step.
//
// Names are as the user or a program gives them: '\' or '/' separate the
// parts of a typed name, and each part is looked up ignoring ASCII case (an
// exact match wins). A name read from a folder listing is the name of that
// entry and of no other: address it with ListedName, which keeps it one part
// and exempts it from the lookup, so that `cat.jpg` never reaches `Cat.jpg`
// (as source, as target, or when moved back). JoinName is for names the
// program builds, which are looked up like typed ones.
// A name that begins with '/' is a path the program builds from the system's
// own settings (such as the user's font folder), not a typed name: it is used
// exactly as given, never looked up ignoring case.
//
// Every step returns 0 or the error code the user sees (2, 3, 5, 32, 101,
// 183, ...; see io_error.h); nothing here raises.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The kinds of step, as a wrapper that counts or fails them sees them.
enum class DiskStep {
  OpenRead, OpenWrite, CreateNew, Read, Write, Sync, Close, Size, Rewind,
  Replace, Delete, Copy, Move, MakeFolder, RemoveFolder, List, Status, SyncAll, ReadAt,
  CreateUnnamed, GiveName, SyncFolder,
};

// "open for reading", "create", ...: for test messages.
const char* DiskStepName(DiskStep step);

// What a name is. A symbolic link is followed: kind, permissions and
// read-only are those of the file it points at.
struct FileStatus {
  enum class Kind { File, Folder, Other };  // Other: pipe, socket, device
  Kind kind = Kind::File;
  bool link = false;          // the name itself is a symbolic link
  bool readOnly = false;      // no write permission bit at all
  unsigned permissions = 0;   // the permission bits (07777)
  long long size = 0;
  std::string linkTarget;     // of a link to an existing file: that file's full path
};

// Which file a name led to and how it stood: its device and number, size,
// and the times of its last change of bytes and of anything (to the
// nanosecond where the file system keeps them). Two looks at a file that give
// equal identities saw the same file, unchanged in between as far as the
// file system can tell: where it keeps coarse times (Linux before 6.13), a
// write that keeps the size within one tick of its clock may go unseen.
struct FileIdentity {
  unsigned long long device = 0, number = 0;
  long long size = 0;
  long long modifiedSeconds = 0, modifiedNanoseconds = 0;
  long long changedSeconds = 0, changedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An open file. Whatever is not closed by Close() is closed quietly when the
// object goes.
class DiskFile {
 public:
  virtual ~DiskFile() = default;
  // Reads up to `size` bytes into `into`; `got` is 0 at the end of the file.
  virtual int Read(char* into, std::size_t size, std::size_t& got) = 0;
  // Reads up to `size` bytes from `offset` on into `into`, without moving
  // where Read reads next; `got` is 0 at or past the end of the file. Safe
  // to call from several threads at once, each reading its own part.
  virtual int ReadAt(long long offset, char* into, std::size_t size, std::size_t& got) = 0;
  // Writes all `size` bytes; a full disk gives "Disk full" (101), and what
  // went out before stays in the file.
  virtual int Write(const char* data, std::size_t size) = 0;
  // Brings everything written so far onto the disk itself.
  virtual int Sync() = 0;
  virtual int Close() = 0;
  // The open file's size in bytes now, as the file itself tells it: no name
  // is looked up again, so that it is the size of the file that is open.
  virtual int Size(long long& size) = 0;
  // Goes back to the file's start: the next Read reads from there. A file
  // read again is read through the same open file, never opened by name anew.
  virtual int Rewind() = 0;
  // Gives a file made by Disk::CreateUnnamed the name it was made for, with
  // everything written so far: an entry that took that name meanwhile gives
  // 183 and stays. The file stays open, to be closed as any other. Any other
  // file gives 50.
  virtual int GiveName();
  // The identity of the open file (FileIdentity) now, asked of the file
  // itself. A disk that can't tell gives 50.
  virtual int Identity(FileIdentity& identity);
  // Gives the open file the permission bits `permissions` (07777). A disk
  // that can't gives 50.
  virtual int SetPermissions(unsigned permissions);
};

// For Disk::CreateNew: the permission bits that any new file gets.
inline constexpr unsigned kNewFileBits = 0x10000;

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing regular file for reading. A folder, a pipe, a socket or
  // a device gives 5, without waiting on it; a link is followed. A file this
  // process holds open for writing gives 32.
  virtual int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) = 0;
  // Creates a file, or empties an existing regular file, for writing. A
  // read-only file, a folder or anything but a regular file gives 5; a file
  // open in this process 32; a missing folder on the way 3.
  virtual int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) = 0;
  // Creates a new file for writing with the permission bits `permissions`
  // (the process's mask not applied; kNewFileBits: the bits any new file
  // gets, the mask applied); any existing entry of that name, a
  // dangling link included, gives 183 and is left alone. The new file is
  // locked against other runs from its creation until this disk renames or
  // deletes it (Delete refuses it to them meanwhile), so that a work file
  // being written is never taken for one left behind.
  virtual int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) = 0;

  // Creates a new file for writing that has no name yet, in the folder of
  // `target`, with the bits any new file gets: DiskFile::GiveName then names
  // it `target` once it is written whole, and a file closed without a name
  // (or left by a run that was killed) is gone. So a new file appears whole
  // or not at all, with no work file beside it. An existing `target` (any
  // entry of the name, as looked up) gives 183; a disk or file system that
  // can't make such files gives 50; a missing folder 3. A caller that gets
  // 183 or 50 writes a work file instead (ReplacementFile does).
  virtual int CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file);

  // Puts the closed file `source` in the place of `target` in one step, so
  // that `target` always names either the old or the whole new file. The new
  // file takes the target's permission bits and, where allowed, its owner.
  // When `target` is a symbolic link, the file it points at is replaced and
  // the link stays. A read-only target or a folder gives 5, a target open in
  // this process 32. A missing target is simply made: the new file then has
  // the permission bits any new file gets.
  virtual int Replace(std::string_view source, std::string_view target) = 0;
  // Replace, but only while `target` (the file a link points at) is still
  // the file that `read` describes, as DiskFile::Identity gave it when the
  // target was read: a target changed or gone since gives 1006 and is left
  // as it is, with `source` still there. A disk that can't check gives 50.
  virtual int ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read);
  // Deletes a file (a link itself, not what it points at). A folder or a
  // read-only file gives 5, a file open in this process or locked by another
  // run (see CreateNew) 32. A file that this disk created new is its own to
  // delete even when read-only: while it holds it locked, and after this
  // disk gave it a name with Move (as Copy does) for as long as nobody else
  // changes it (its bits, bytes, owner or names); so a copy of a read-only
  // file that this run made can be taken back again.
  virtual int Delete(std::string_view name) = 0;
  // Copies a regular file's bytes and permission bits to the new file
  // `target`: an existing target gives 183 and stays, a source that is no
  // regular file gives 5 (a link is followed). The copy is written to a
  // work file beside the target and takes its name only when whole and on
  // the disk itself (CopyFile in replacement_file.h); a copy that can't be
  // finished is deleted again.
  virtual int Copy(std::string_view source, std::string_view target) = 0;
  // Renames a file or folder; an existing target gives 183 and stays.
  virtual int Move(std::string_view source, std::string_view target) = 0;
  // Creates a folder; an existing entry gives 183, a missing parent 3.
  virtual int MakeFolder(std::string_view name) = 0;
  // Removes an empty folder; one that holds anything gives 145.
  virtual int RemoveFolder(std::string_view name) = 0;
  // The entries of `folder` ("" for the working folder) that match the
  // wildcard `mask` (see WildcardMatch), in listing order: "." and ".." first
  // when they match, then the rest by their names with a-z taken as A-Z,
  // ties by their own bytes. An entry whose name holds a backslash is never
  // listed: no name of the programs' platform can hold one. A missing folder
  // lists nothing and gives its code (2 or 3); a folder that can't be read
  // (no permission, an I/O error, also midway) lists nothing and gives the
  // code of that failure.
  virtual int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) = 0;
  // What `name` is; a missing name gives 2 (3 when a folder on the way is).
  virtual int Status(std::string_view name, FileStatus& status) = 0;
  // Brings everything written so far to any file of the file system that
  // holds `folder` ("" for the working folder) onto the disk itself, files
  // still open included: one step for many files written together.
  virtual int SyncAll(std::string_view folder) = 0;
  // Brings the entries of `folder` ("" for the working folder) onto the disk
  // itself (names made, renamed or deleted in it), not the files' bytes.
  // Default: SyncAll.
  virtual int SyncFolder(std::string_view folder);
};

// Passes every step on to another disk; a test wrapper overrides the steps
// it wants to change.
class DiskWrapper : public Disk {
 public:
  explicit DiskWrapper(Disk& target) : target_(target) {}
  Disk& target() const { return target_; }

  int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) override;
  int CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file) override;
  int Replace(std::string_view source, std::string_view target) override;
  int Delete(std::string_view name) override;
  int Copy(std::string_view source, std::string_view target) override;
  int Move(std::string_view source, std::string_view target) override;
  int MakeFolder(std::string_view name) override;
  int RemoveFolder(std::string_view name) override;
  int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) override;
  int Status(std::string_view name, FileStatus& status) override;
  int SyncAll(std::string_view folder) override;
  int ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) override;
  int SyncFolder(std::string_view folder) override;

 private:
  Disk& target_;
};

// `folder` and a `name` the program built as one name: the name stays one
// part, whatever its characters, and is looked up ignoring case.
std::string JoinName(std::string_view folder, std::string_view name);

// The entry `name` of a listing of `folder` ("" for the working folder),
// addressed exactly: the folder's parts are looked up as usual, the name is
// taken byte for byte. It is written "folder/./name" (for the working folder
// "././name"), a path that the operating system reads as "folder/name": a "."
// part after the first part, with a part after it, takes that part exactly.
std::string ListedName(std::string_view folder, std::string_view name);

// Makes the folder `path` and every missing folder on the way to it, each
// through disk.MakeFolder, from the outermost missing one in. A folder that
// is there already is fine; a name on the way that is something else (a
// file) gives 3, as a path that can't be walked does. Gives 0 or the code of
// the step that failed; folders made before a failure stay. A separator at
// the end is allowed.
int MakeFolders(Disk& disk, std::string_view path);

// `*` any run of characters (dots included), `?` exactly one; ASCII letters
// match without regard to case; a trailing ".*" also matches a name without
// a dot, so "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Raises IoError(code, file) unless `code` is 0.
void Checked(int code, std::string_view file = {});

}  // namespace common
