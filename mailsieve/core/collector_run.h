// One collection run: the test open of the input file, which stays open for
// as long as the run object lives, and the run itself, streamed in memory
// over the input: the addresses that the fields of its lines hold, found
// around the at signs without cutting the lines or splitting the fields
// (FindTextAddresses; a big text in parts taken in turn by several threads
// at once: FindTextAddressesInParts), gathered in a table (AddressTable, or
// SharedAddressTable for the parts), sorted, and the list
// (SortAndBuildAddressList). No work file is written but the new list, which takes
// the earlier one's place in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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


// Where a text of `textSize` bytes read on `threads` threads is cut in parts
// (the places that FindTextAddressesInParts cuts near): each thread takes
// the next part whenever it has ended its last, and the parts shrink
// towards the text's end, each a (2 x threads)th of what is left but none
// smaller than `smallestPart` (common::ShrinkingCuts), so that the threads
// end within a small part of one another, however fast each reads its parts
// (the pages of one file may be read at different speeds, and a processor
// may be taken by other work meanwhile), while the parts stay few. A text of no more than
// `smallestPart` a thread is cut in one part a thread, as even as can be.
std::vector<std::uint64_t> PlanParts(std::uint64_t textSize, std::size_t threads, std::uint64_t smallestPart);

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
  // FindTextAddressesInParts, PlanParts), on as many threads as the machine
  // has processors free (ProcessorsFree) up to kMostParts; or on `threads`
  // threads whatever the load, where it is given. The parts' one table may
  // hold texts of `textSlices` slices (SharedAddressTable), and no part is
  // made smaller than `smallestPart` bytes. A test gives a small size, and
  // few slices, so that the table is full and the text read again, or small
  // parts, so that each thread scans many.
  void SplitFrom(std::uint64_t bytes, std::size_t threads = 0,
                 std::size_t textSlices = SharedAddressTable::kMostSlices,
                 std::uint64_t smallestPart = kSmallestPart) {
    splitFrom_ = bytes;
    splitThreads_ = threads;
    textSlices_ = textSlices;
    smallestPart_ = smallestPart;
  }
  // The most threads that a text is read in (and its addresses sorted on):
  // on 400 MB of mail, eight took two thirds of the time of four, and
  // twelve no less than eight (measured).
  static constexpr std::size_t kMostParts = 8;
  // The least part of a big text that a thread takes at a time (PlanParts).
  static constexpr std::uint64_t kSmallestPart = std::uint64_t{4} << 20;

  const std::string& TextFileName() const { return textFileName_; }
  const std::string& ListFileName() const { return listFileName_; }

 private:
  common::Disk& disk_;
  std::string textFileName_;
  std::string listFileName_;
  int openError_ = 0;
  // Below this the second thread costs more than it saves (measured).
  std::uint64_t splitFrom_ = std::uint64_t{32} << 20;
  std::size_t splitThreads_ = 0;
  std::size_t textSlices_ = SharedAddressTable::kMostSlices;
  std::uint64_t smallestPart_ = kSmallestPart;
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
