// Thread safety: every step of a Disk may be called from several threads at
// once without any synchronisation of the callers' own (a RealDisk guards its
// name cache and its record of files with mutexes; a wrapper passes the steps
// on as they come, and one that keeps a record of them guards it). Two steps
// on one file at the same moment are not ordered: the sharing rule holds for
// a file opened after another step on it returned, not against a race of two
// opens, and the programs' threads each step on files of their own. A
// DiskFile is used by one thread at a time, save ReadAt, which several
// threads may call at once on one open file. (mailsieve's parts of a big
// text read one file from several threads, work files are made on the
// windows' workers beside other threads, and the real disk's own threads
// close old files while the album's thumbnails are made.)
//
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
// Every step returns 0 or the error code the user sees (kFileNotFound,
// kPathNotFound, kAccessDenied, kSharingViolation, kDiskFull, kAlreadyExists,
// ...; see io_error.h); nothing here raises.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum class IoStep;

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
  bool ownOwner = false;      // its owner and group are this process's own (effective)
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
  // Writes all `size` bytes; a full disk gives kDiskFull, and what went out
  // before stays in the file.
  virtual int Write(const char* data, std::size_t size) = 0;
  // Brings everything written so far onto the disk itself.
  virtual int Sync() = 0;
  // Starts writing what was written so far onto the disk and returns
  // without waiting: a Sync later finds it on its way, and the syncs of
  // files started so together make fewer trips to the device. Only a hint:
  // it fails nothing and makes nothing durable (Sync does).
  virtual void StartWriteback();
  // Closes the file. A file made by Disk::CreateNew stays locked against
  // other runs until this disk renames or deletes it.
  virtual int Close() = 0;
  // Closes the file as Close() does, and gives up the lock of a file made by
  // Disk::CreateNew at once: the caller says that the file is done, whole and
  // only waiting for its rename, so that it holds nothing meanwhile (a batch
  // of such files holds no descriptor). Another run may then take it for one
  // left behind and delete it; the rename then fails, and what it was to
  // replace stays as it was. Any other file is simply closed.
  virtual int CloseAndUnlock();
  // The open file's size in bytes now, as the file itself tells it: no name
  // is looked up again, so that it is the size of the file that is open.
  virtual int Size(long long& size) = 0;
  // Goes back to the file's start: the next Read reads from there. A file
  // read again is read through the same open file, never opened by name anew.
  virtual int Rewind() = 0;
  // Gives a file made by Disk::CreateUnnamed the name it was made for, with
  // everything written so far: an entry that took that name meanwhile gives
  // kAlreadyExists and stays. The file stays open, to be closed as any
  // other. Any other file gives kNotSupported.
  virtual int GiveName();
  // The identity of the open file (FileIdentity) now, asked of the file
  // itself. A disk that can't tell gives 50.
  virtual int Identity(FileIdentity& identity);
  // Gives the open file the permission bits `permissions` (07777). A disk
  // that can't gives 50.
  virtual int SetPermissions(unsigned permissions);
};

// The hold of a run on a folder (Disk::LockFolder), let go when it goes.
class FolderLock {
 public:
  virtual ~FolderLock() = default;
};

// A look for the first entry of a folder under way (Disk::StartFirstEntry).
// Going before Finish, it waits for the threads it started.
class FirstEntrySearch {
 public:
  virtual ~FirstEntrySearch() = default;
  // Whether the entry is found, so that Finish would not wait.
  virtual bool Ready() = 0;
  // The entry and the code, as Disk::FirstEntry gives them; the calling
  // thread reads its share of what is still to be read rather than wait.
  // Called once.
  virtual int Finish(std::string& name) = 0;
};

// For Disk::CreateNew: the permission bits that any new file gets.
inline constexpr unsigned kNewFileBits = 0x10000;
// For Disk::CreateUnnamed, added to its bits: `target` is a name drawn at
// random for the file (a work file's), which no entry is expected to have,
// so no look for one is made now; a name taken after all shows when the
// file is named (DiskFile::GiveName gives kAlreadyExists), as one taken
// after a look would.
inline constexpr unsigned kDrawnName = 0x20000;

class Disk {
 public:
  virtual ~Disk() = default;

  // Opens an existing regular file for reading. A folder, a pipe, a socket or
  // a device gives kAccessDenied, without waiting on it; a link is followed.
  // A file this process holds open for writing gives kSharingViolation.
  virtual int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) = 0;
  // Creates a file, or empties an existing regular file, for writing. A
  // read-only file, a folder or anything but a regular file gives
  // kAccessDenied; a file open in this process kSharingViolation; a missing
  // folder on the way kPathNotFound.
  virtual int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) = 0;
  // Creates a new file for writing with the permission bits `permissions`
  // (the process's mask not applied; kNewFileBits: the bits any new file
  // gets, the mask applied); any existing entry of that name, a
  // dangling link included, gives kAlreadyExists and is left alone. The new
  // file is locked against other runs from its creation until this disk
  // renames or deletes it (Delete refuses it to them meanwhile), so that a
  // work file being written is never taken for one left behind: while it is
  // open its own open file holds the lock, and once closed a descriptor of
  // it does, unless it was closed with DiskFile::CloseAndUnlock.
  virtual int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) = 0;

  // Creates a new file for writing that has no name yet, in the folder of
  // `target`, with the bits any new file gets: DiskFile::GiveName then names
  // it `target` once it is written whole, and a file closed without a name
  // (or left by a run that was killed) is gone. So a new file appears whole
  // or not at all, with no work file beside it. An existing `target` (any
  // entry of the name, as looked up) gives kAlreadyExists; a disk or file
  // system that can't make such files gives kNotSupported; a missing folder
  // kPathNotFound. A caller that gets kAlreadyExists or kNotSupported writes
  // a work file instead (ReplacementFile does). `permissions`: the bits it
  // gets instead, as CreateNew takes them (set at its making, so that no
  // change of them follows); those for others than its owner are meant for
  // the process's own group, and a file that gets another group (from its
  // folder) is named with its owner's bits only.
  virtual int CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file,
                            unsigned permissions = kNewFileBits);

  // Puts the closed file `source` in the place of `target` in one step, so
  // that `target` always names either the old or the whole new file. The new
  // file takes the target's permission bits and, where allowed, its owner.
  // When `target` is a symbolic link, the file it points at is replaced and
  // the link stays. A read-only target or a folder gives kAccessDenied, a
  // target open in this process kSharingViolation. A missing target is
  // simply made: the new file then has the permission bits any new file
  // gets.
  virtual int Replace(std::string_view source, std::string_view target) = 0;
  // Replace, but only while `target` (the file a link points at) is still
  // the file that `read` describes, as DiskFile::Identity gave it when the
  // target was read: a target changed or gone since gives 1006 and is left
  // as it is, with `source` still there. A disk that can't check gives 50.
  virtual int ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read);
  // Deletes a file (a link itself, not what it points at). A folder or a
  // read-only file gives kAccessDenied, a file open in this process or locked
  // by another run (see CreateNew) kSharingViolation. A file that this disk
  // created new is its own to
  // delete even when read-only: while it holds it locked, and after this
  // disk gave it a name with Move (as Copy does) for as long as nobody else
  // changes it (its bits, bytes, owner or names); so a copy of a read-only
  // file that this run made can be taken back again.
  virtual int Delete(std::string_view name) = 0;
  // Copies a regular file to the new file `target`: CopyFile (below), made
  // of this disk's own steps. No disk of the programs' own takes it as a
  // step of its own; a test's wrapper may, to count or fail the copy as one.
  virtual int Copy(std::string_view source, std::string_view target);
  // Renames a file or folder; an existing target gives kAlreadyExists and
  // stays.
  virtual int Move(std::string_view source, std::string_view target) = 0;
  // Creates a folder; an existing entry gives kAlreadyExists, a missing
  // parent kPathNotFound.
  virtual int MakeFolder(std::string_view name) = 0;
  // Removes an empty folder; one that holds anything gives kFolderNotEmpty.
  virtual int RemoveFolder(std::string_view name) = 0;
  // The entries of `folder` ("" for the working folder) that match the
  // wildcard `mask` (see WildcardMatch), in listing order: "." and ".." first
  // when they match, then the rest by their names with a-z taken as A-Z,
  // ties by their own bytes. An entry whose name holds a backslash is never
  // listed: no name of the programs' platform can hold one. A missing folder
  // lists nothing and gives its code (kFileNotFound or kPathNotFound); a
  // folder that can't be read
  // (no permission, an I/O error, also midway) lists nothing and gives the
  // code of that failure.
  virtual int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) = 0;
  // What `name` is; a missing name gives kFileNotFound (kPathNotFound when a
  // folder on the way is).
  virtual int Status(std::string_view name, FileStatus& status) = 0;
  // Brings everything written so far to any file of the file system that
  // holds `folder` ("" for the working folder) onto the disk itself, files
  // still open included: one step for many files written together.
  virtual int SyncAll(std::string_view folder) = 0;

  // Takes the lock that the programs' runs hold on the folder they work in
  // ("" for the working folder), so that they work there one at a time:
  // while another holder (another process, or another lock of this one) has
  // it, 33 comes at once, without waiting. The lock goes with `lock`, or
  // with the process however it ends (a kill included), and leaves no entry
  // in the folder. A disk or file system without such locks gives 50.
  virtual int LockFolder(std::string_view folder, std::unique_ptr<FolderLock>& lock);

  // The first entry of the listing of `folder` ("" for the working folder)
  // after "." and ".." (List with "*.*"), in `name`; empty when the folder
  // holds nothing else. Gives the codes List gives. A disk may find it
  // without building the whole listing.
  virtual int FirstEntry(std::string_view folder, std::string& name);

  // Starts looking for FirstEntry(folder) on threads of its own, while the
  // caller goes on with other work; the search's Finish gives the result.
  // Nothing may change the folder meanwhile. Default: FirstEntry on one
  // thread.
  virtual std::unique_ptr<FirstEntrySearch> StartFirstEntry(std::string_view folder);

  // Brings the entries of `folder` ("" for the working folder) onto the disk
  // itself (names made, renamed or deleted in it), not the files' bytes.
  // Default: SyncAll.
  virtual int SyncFolder(std::string_view folder);
};

// Passes every step on to another disk; a test wrapper overrides the steps
// it wants to change. A copy is made of the wrapper's own steps.
class DiskWrapper : public Disk {
 public:
  explicit DiskWrapper(Disk& target) : target_(target) {}
  Disk& target() const { return target_; }

  int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) override;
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
  int LockFolder(std::string_view folder, std::unique_ptr<FolderLock>& lock) override;
  int FirstEntry(std::string_view folder, std::string& name) override;
  std::unique_ptr<FirstEntrySearch> StartFirstEntry(std::string_view folder) override;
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
// file) gives kPathNotFound, as a path that can't be walked does. Gives 0 or
// the code of the step that failed; folders made before a failure stay. A
// separator at the end is allowed.
int MakeFolders(Disk& disk, std::string_view path);

// Copies the regular file `source` (a link followed) to the new file `target`
// with its bytes and permission bits, through disk's steps, so that `target`
// is never seen cut short: the bytes go to a hidden work file beside
// `target` named as a ReplacementFile's work file for the stem `target`'s
// name ("." + name + "-" + eight letters and digits + ".tmp"), are brought
// onto the disk itself, and the work file then takes the name `target` with
// Move only if no entry has that name by then (so that the copy is this
// disk's own to delete again, see Disk::Delete). An existing target gives
// kAlreadyExists and stays, a source that is no regular file kAccessDenied;
// any failure deletes the work file again. A run stopped in the middle
// leaves at most the work file, which RemoveLeftoverWorkFiles with that stem
// clears. Gives 0 or the error code.
int CopyFile(Disk& disk, std::string_view source, std::string_view target);

// `*` any run of characters (dots included), `?` exactly one; ASCII letters
// match without regard to case; a trailing ".*" also matches a name without
// a dot, so "*.*" matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Raises IoError(code, file, step) unless `code` is 0.
void Checked(int code, std::string_view file = {});
void Checked(int code, std::string_view file, IoStep step);

}  // namespace common
