// Writing a new version of a file so that the file is never lost or
// half-written: the new text goes to a work file beside it, which then takes
// the file's place in one rename.
//
//   common::ReplacementFile list(disk, "NAME.lst", "mailsieve");
//   list.Out().WriteLn("...");   // a CheckedTextFile open for writing
//   list.Commit();               // now NAME.lst holds the whole new text
//
// The constructor creates the work file: a new file, created exclusively
// (never an existing entry) in the folder of `target` as named (when
// `target` is a symbolic link, in the folder of the file it points at), under the
// hidden name "." + stem + "-" + eight random letters and digits + ".tmp".
// The work file of an existing target is readable by its owner only while it
// is written; that of a new one has the bits any new file gets.
//
// A new target of a file that can be made again (Durability::Cached, below),
// on a disk that can, is written instead as a file without a name, which
// Commit() names `target` (Disk::CreateUnnamed): there is no work file at
// all, and a run killed midway leaves nothing behind.
//
// Commit() writes out the buffer, brings the text onto the disk itself when
// it replaces an existing file (so that no crash can leave that file empty;
// with Durability::Cached, for files that can be made again, the system
// writes it when it will), closes the work file and puts it in the place of `target` with
// Disk::Replace: the new file gets the permission bits and, where allowed,
// the owner of the file it replaces (a new file: those any new file gets);
// when `target` is a symbolic link, the file it points at is replaced and the
// link stays.
//
// Any failure of the constructor, of the writes or of Commit() raises
// common::IoError. Unless Commit() succeeded, the work file is deleted when
// the ReplacementFile goes (also when an error passes through), and `target`
// is exactly as it was.
#pragma once

#include <string>
#include <string_view>

#include "common/disk.h"
#include "common/text_file.h"

namespace common {

class ReplacementFile {
 public:
  // SyncedUnnamed: as Synced, but the work file is written as a file
  // without a name (on a disk that can make one) and given its work file's
  // name only at Commit(), just before it takes the target's place: a run
  // killed while writing leaves nothing, and bringing the text onto the disk
  // need not bring the folder's new entry there too.
  enum class Durability { Synced, Cached, SyncedUnnamed };

  ReplacementFile(Disk& disk, std::string_view target, std::string_view stem,
                  Durability durability = Durability::Synced);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  // The work file, open for writing.
  CheckedTextFile& Out() { return work_; }
  // The work file's name, in the target's folder; empty when the new file is
  // written without a name.
  const std::string& WorkName() const { return workName_; }

  void Commit();
  // Commit(), but only while `target` (the file a link points at) is still
  // the file `read` describes (Disk::ReplaceIfSame): false when it changed
  // or went since, and then nothing is done and the work file stays, to be
  // deleted when the ReplacementFile goes. On a disk that can't check, a
  // plain Commit().
  bool CommitIfSame(const FileIdentity& read);
  // The part of Commit() before the rename: the text written out (and
  // synced, as Commit() would) and the work file closed and its lock given
  // up (DiskFile::CloseAndUnlock), so that many replacements can wait for
  // their Commit() without holding open files or descriptors. Another run
  // that clears leftovers may meanwhile delete the work file: Commit() then
  // fails and the target stays as it was.
  // Raises as Commit() does; Commit() then only puts the file in place.
  // A file without a name stays open until Commit() names it.
  void Finish();
  // Brings the text written so far onto the disk where Commit() would (the
  // buffer written out, and synced as Commit() syncs), on another thread
  // perhaps, the work file staying open and locked: Commit() then finds
  // nothing more to wait for, unless more was written since.
  void Sync();
  // Writes out the buffer and starts bringing the text onto the disk without
  // waiting (CheckedTextFile::StartWriteback), so that a Finish() later, on
  // another thread perhaps, finds it on its way; where Finish() will not
  // sync (a new target, Synced; Cached), only writes out the buffer. Raises
  // as the writes do.
  void StartWriteback();

 private:
  void Finish(bool unlock);

  Disk& disk_;
  std::string target_;
  std::string workName_;
  CheckedTextFile work_;
  Durability durability_;
  void NameWork();  // names a work file written without a name

  bool unnamed_ = false;  // written without a name (see above)
  bool unnamedWork_ = false;  // the work file, still without its name (SyncedUnnamed)
  bool finished_ = false;
  bool done_ = false;
  bool replacing_ = false;  // the target was there when the work file was made
};

// True for the names that ReplacementFile gives its work files for `stem`.
bool IsWorkFileName(std::string_view name, std::string_view stem);
// A new such name for `stem` (no folder), its letters drawn anew at each call.
std::string NewWorkFileName(std::string_view stem);

// CopyFile (disk.h) writes its copy to a work file named as a ReplacementFile
// names its own, for the stem of the target's name.

// Deletes the work files for `stem` in `folder` ("" for the working folder)
// that a run stopped before its end (killed, power lost) left behind; only
// regular files of exactly such names go, and none that a run still writes
// (its creator holds it locked: see Disk::CreateNew). Reports nothing.
void RemoveLeftoverWorkFiles(Disk& disk, std::string_view folder, std::string_view stem);

}  // namespace common
