// One collection run: the test open of the input file, which stays open for
// as long as the run object lives, and the run itself, streamed in memory
// over the input: the addresses that the fields of its lines hold, found
// around the at signs without cutting the lines or splitting the fields
// (FindTextAddresses; a big text in parts at once, each on a thread of its
// own: FindTextAddressesInParts), gathered in a table (AddressTable, or
// SharedAddressTable for the parts), sorted, and the list
// (BuildAddressList). No work file is written but the new list, which takes
// the earlier one's place in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "common/io_error.h"
#include "shared_address_table.h"
#include "text_source.h"

namespace mailsieve {

// The window's message when the input file cannot be opened.
inline constexpr std::string_view kInputNotOpenedText = "Loi vao/ra tep. Chuong trinh ket thuc. OK!";

// The texts that report a run's result, in the window and on the command line.
// "Destination file is <list>. There are <count> recipients."
std::string DestinationSummary(std::string_view listFileName, std::uint64_t count);
// "Open <list>. Copy-Paste its content into field To/CC/BCC to send your message!"
std::string PasteHint(std::string_view listFileName);


class CollectorRun {
 public:
  explicit CollectorRun(common::Disk& disk);

  // Opens the input file `textFileName` for reading as a test, without
  // waiting: only a regular file is opened. On success the file stays open
  // (others, and this run, may then only read it) until this object is
  // destroyed, and the list file's name is fixed. False when the file cannot
  // be opened, with its error code in OpenError() (5 for a folder, a named
  // pipe or a device); then nothing has been created.
  bool OpenInput(std::string_view textFileName);
  int OpenError() const { return openError_; }
  // The size of the opened input, for progress.
  std::uint64_t InputSize() const { return input_.Size(); }

  // Collects the addresses of the opened input, read once from its start, and
  // gives the number of addresses in the list file. An input that begins
  // with a UTF-16 byte-order mark is read as the 8-bit text it holds
  // (Utf16Text), any other as its bytes. `progress` is told the
  // bytes read after each block, on the calling thread. Raises
  // common::IoError when a file step fails; then an earlier list file is as
  // it was and nothing new is left behind. `listed`, where given, is told
  // the number once the list file is in place, before the run lets go of its
  // memory: a program that ends there (the command) spares that time. What
  // it raises passes on.
  std::uint64_t Collect(const ProgressSink& progress = {}, const std::function<void(std::uint64_t count)>& listed = {});

  // Texts of at least `bytes` are read and scanned in parts at once (see
  // FindTextAddressesInParts), as many as the machine has processors free
  // (ProcessorsFree) up to kMostParts; or in `parts` parts whatever the
  // load, where it is given. The parts' one table may hold texts of
  // `textSlices` slices (SharedAddressTable). A test gives a small size, and
  // few slices, so that the table is full and the text read again.
  void SplitFrom(std::uint64_t bytes, std::size_t parts = 0,
                 std::size_t textSlices = SharedAddressTable::kMostSlices) {
    splitFrom_ = bytes;
    splitParts_ = parts;
    textSlices_ = textSlices;
  }
  // The most parts, and so threads, that a text is read in (and its
  // addresses sorted on): on 400 MB of mail, eight took two thirds of the
  // time of four, and twelve no less than eight (measured).
  static constexpr std::size_t kMostParts = 8;

  const std::string& TextFileName() const { return textFileName_; }
  const std::string& ListFileName() const { return listFileName_; }

 private:
  common::Disk& disk_;
  std::string textFileName_;
  std::string listFileName_;
  int openError_ = 0;
  // Below this the second thread costs more than it saves (measured).
  std::uint64_t splitFrom_ = std::uint64_t{32} << 20;
  std::size_t splitParts_ = 0;
  std::size_t textSlices_ = SharedAddressTable::kMostSlices;
  // Read by the scan; open from the test on, so that others (and this
  // run's list) may only read the input meanwhile.
  InputFile input_;
};

// The input file could not be opened (OpenInput failed): code() is its code.
class InputNotOpened : public common::IoError {
 public:
  using common::IoError::IoError;
};

struct CollectOutcome {
  std::string listFileName;
  std::uint64_t count = 0;
};

// What typing `typed` and clicking "OK" does, for the command line: builds
// the input's name by the window's name rules (TextFileName), opens it as a
// test and collects its addresses (CollectorRun), in the current folder. Gives the
// list file's name and the number of addresses; the window's summary line is
// DestinationSummary(outcome.listFileName, outcome.count). Every step goes
// through `disk`. Raises
// InputNotOpened when the input cannot be opened (an empty name too, with
// code 2; the window shows kInputNotOpenedText then), and common::IoError
// when a later file step fails. `progress` as for Collect; `listed`, where
// given, is told the outcome once the list file is in place, as Collect
// tells its `listed`.
CollectOutcome CollectTyped(common::Disk& disk, std::string_view typed, const ProgressSink& progress = {},
                            const std::function<void(const CollectOutcome& outcome)>& listed = {});

}  // namespace mailsieve
