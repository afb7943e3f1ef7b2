// CheckedTextFile: an 8-bit text file bound to a name. Nothing is converted.
//
// Reading ends a line at CR (an LF right after it belongs to the line end);
// by default a lone LF is an ordinary character and the first Ctrl-Z (26) is
// the end of the file. Both rules can be changed with LineRules.
//
// Every operation is checked: a failure raises IoError, unless the file was
// made unchecked, in which case the code waits in TakeError(). After a
// failure nothing is undone: what was written out stays in the file.
//
// Every step goes through the Disk it is given, whose rules hold: while a
// file is open for writing in this process, opening it for reading fails with
// code 32 until it is closed. Only regular files are opened. New text is
// written to a new file (CreateNew), as ReplacementFile does; files are
// renamed and deleted through the Disk itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/disk.h"
#include "common/io_error.h"

namespace common {

struct LineRules {
  bool lfEndsLine = false;     // a lone LF ends a line too
  bool ctrlZEndsFile = true;   // the first Ctrl-Z is the end of the file
};

class CheckedTextFile {
 public:
  explicit CheckedTextFile(Disk& disk);
  CheckedTextFile(Disk& disk, std::string_view name, LineRules rules = {});
  ~CheckedTextFile();  // closes quietly
  CheckedTextFile(const CheckedTextFile&) = delete;
  CheckedTextFile& operator=(const CheckedTextFile&) = delete;

  void Assign(std::string_view name);
  const std::string& Name() const { return name_; }
  // Its failures name `name` instead, the file the user knows (a work file's
  // target), with `step` (until the next Assign).
  void ReportAs(std::string_view name, IoStep step);

  // Unchecked operations leave their code for TakeError() instead of raising.
  void SetChecked(bool checked) { checked_ = checked; }
  // The pending error code (0 when none), cleared by the call.
  int TakeError();

  void Reset();    // open for reading from the start (closes first if open)
  // Creates a new file for writing with the permission bits `permissions`;
  // an existing entry of the name fails with 183 and is left alone.
  void CreateNew(unsigned permissions);
  // Creates a new file without a name, to be given this file's name once
  // written whole (Disk::CreateUnnamed). Raises nothing: gives 0 or the code,
  // and 183 or 50 ask for another way of writing it. `permissions` as
  // Disk::CreateUnnamed takes them.
  int CreateUnnamed(unsigned permissions = kNewFileBits);
  // Writes out what is buffered and gives the unnamed file its name
  // (DiskFile::GiveName); the file stays open.
  void GiveName();
  // Gives the open file the permission bits `permissions` (DiskFile::
  // SetPermissions). Raises nothing: gives 0 or the code.
  int SetPermissions(unsigned permissions);
  bool IsOpen() const;

  bool Eof();
  std::string ReadLine();  // the whole line, however long
  // The first `limit` characters of the line; the rest of it is passed over.
  std::string ReadLineLimited(std::size_t limit);

  void Write(std::string_view text);
  void Write(std::int64_t number);
  void WriteLn();
  void WriteLn(std::string_view text) { Write(text); WriteLn(); }

  // Writes out what is buffered, into the system's cache.
  void Flush();
  // Writes out what is buffered and brings the file's text onto the disk
  // itself (not only into the system's cache).
  void Sync();
  // Writes out what is buffered and starts bringing the file's text onto
  // the disk without waiting (DiskFile::StartWriteback).
  void StartWriteback();
  void Close();
  // Closes as Close() does, and gives up the lock of a file made by
  // CreateNew at once (DiskFile::CloseAndUnlock).
  void CloseAndUnlock();

  struct State;

 private:
  void Fail(int code);  // raise or keep
  bool Ready();         // false while an unchecked failure waits to be taken
  // Closes the file when open, then opens it by `step`.
  void Open(bool writing, const std::function<int(std::unique_ptr<DiskFile>&)>& step);
  void Attach(std::unique_ptr<DiskFile> file, bool writing);
  bool FillBuffer();
  int FlushBuffer();  // 0, or the code of the failed write
  // Writes out what is buffered of a file open for writing; false, after
  // failing, when the file is not open for writing or the write failed.
  bool WriteOut();
  void CloseFile(bool unlock);

  Disk* disk_;
  std::string name_;
  struct Shown {
    std::string name;
    IoStep step;
  };
  std::optional<Shown> shown_;
  LineRules rules_;
  bool checked_ = true;
  int pending_ = 0;
  std::unique_ptr<State> state_;
};

}  // namespace common
