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
// While a file is open in this process, opening it for writing, erasing it
// or replacing it fails with code 32 until it is closed; while it is open for
// writing, opening it for reading fails too. A file without any write
// permission bit is read-only: writing, erasing and replacing it fail with 5.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/short_string.h"

namespace common {

struct LineRules {
  bool lfEndsLine = false;     // a lone LF ends a line too
  bool ctrlZEndsFile = true;   // the first Ctrl-Z is the end of the file
};

// The file steps, for the test seam below.
enum class FileStep { OpenRead, OpenWrite, EndTest, Read, Write, Close, Erase, Rename };

// Test seam: when set, called before each step with the file's name as
// assigned; a non-zero result makes that step fail with that code.
using FaultHook = std::function<int(FileStep step, const std::string& name)>;
void SetFaultHook(FaultHook hook);

class CheckedTextFile {
 public:
  CheckedTextFile();
  explicit CheckedTextFile(std::string_view name, LineRules rules = {});
  ~CheckedTextFile();  // closes quietly
  CheckedTextFile(const CheckedTextFile&) = delete;
  CheckedTextFile& operator=(const CheckedTextFile&) = delete;

  void Assign(std::string_view name);
  const std::string& Name() const { return name_; }
  void SetRules(LineRules rules) { rules_ = rules; }

  // Unchecked operations leave their code for TakeError() instead of raising.
  void SetChecked(bool checked) { checked_ = checked; }
  // The pending error code (0 when none), cleared by the call.
  int TakeError();

  void Reset();    // open for reading from the start (closes first if open)
  void Rewrite();  // create, or empty an existing file, for writing
  bool IsOpen() const;

  bool Eof();
  std::string ReadLine();  // the whole line, however long
  // The first N characters of the line; the rest of it is passed over.
  template <std::size_t N>
  void ReadLine(ShortString<N>& into) {
    into.Assign(ReadLineLimited(N));
  }
  std::string ReadLineLimited(std::size_t limit);

  void Write(std::string_view text);
  void Write(std::int64_t number);
  void WriteLn();
  void WriteLn(std::string_view text) { Write(text); WriteLn(); }

  void Close();
  void Erase();                          // delete the closed file
  void Rename(std::string_view newName); // fails with 183 when the name exists
  // Puts this closed file in place of `target` in one step (a rename over
  // it). Fails with 5 when the target is read-only or a folder and with 32
  // when the target is open in this process.
  void ReplaceFile(std::string_view target);

  struct State;

 private:
  void Fail(int code);  // raise or keep
  bool Check(FileStep step);
  void Attach(int fd, bool writing);  // takes an opened descriptor as this file
  void Detach();                      // closes the descriptor
  bool FillBuffer();
  int FlushBuffer();  // 0, or the code of the failed write

  std::string name_;
  LineRules rules_;
  bool checked_ = true;
  int pending_ = 0;
  std::unique_ptr<State> state_;
};

}  // namespace common
