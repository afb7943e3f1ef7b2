#include "collector_run.h"

#include <algorithm>

#include "address_list.h"
#include "extract_addresses.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "names.h"

namespace mailsieve {

namespace {

// The most memory that each half's table may take up while the two halves are
// scanned at once (see AddressTable::MostBytes): 100,000 distinct addresses
// of about 24 characters take 8 to 10 MB, 4 of them slots; at 131,072 in a
// half, where its slots would double, the halves give up. With 16 MB, a text
// of 300,000 distinct addresses (the halves' disjoint) took the run to 64 MB
// (measured).
constexpr std::size_t kMostForHalfTable = std::size_t{12} << 20;

}  // namespace

CollectorRun::CollectorRun(common::Disk& disk) : disk_(disk), input_(disk) {}

bool CollectorRun::OpenInput(std::string_view textFileName) {
  openError_ = input_.Open(textFileName);
  if (openError_ != 0) return false;
  textFileName_ = textFileName;
  listFileName_ = mailsieve::ListFileName(textFileName_);
  return true;
}

std::uint64_t CollectorRun::Collect(const ProgressSink& progress) {
  // Work files of the list that a killed run left behind go first.
  std::string_view folder, name;
  common::SplitFolder(listFileName_, folder, name);
  common::RemoveLeftoverWorkFiles(disk_, folder, kWorkFileStem);
  input_.Rewind();
  // The table grows with the distinct addresses found. Sized from the
  // input's length, a big text with few addresses (as real documents are)
  // spread its lookups over 16 MB of slots, each a miss in every cache, where
  // its few thousand addresses fit in the processor's own cache; growing
  // (four times over while the table is small) costs a text full of
  // addresses no more than it saves.
  AddressTable table;
  // Blocks of 1 MB: the next block is read on another thread while this one
  // is scanned, and each block handed over costs the two threads a few
  // system calls; 128 KB blocks took a tenth more processor time. A page
  // less, so that both buffers and the bytes kept before them take one huge
  // page.
  constexpr std::size_t kCollectBlock = (std::size_t{1} << 20) - 4096;
  const auto add = [&table](std::string_view address) { table.Add(address); };
  if (input_.Size() >= splitFrom_ && (splitWhenBusy_ || ProcessorToSpare())) {
    // Each of two threads reads and scans half of a big text: the kernel's
    // copy of the bytes costs as much as the scan, and one thread reading for
    // the other leaves the scan waiting on it and on their handovers. Each
    // half has a table of its own; a text of many distinct addresses would
    // hold most of them twice, so each table is kept within
    // kMostForHalfTable, and beyond that the second table is let go of and
    // the text is scanned again on one thread into the first.
    AddressTable second;
    const auto addFirst = [&table](std::string_view address) {
      table.Add(address);
      return table.MostBytes() <= kMostForHalfTable;
    };
    // The second half's scan stops at the end of its block: its addresses
    // until then are passed over, as the table will be let go of. (The
    // first table is kept, and takes the text again.)
    bool secondFull = false;
    const auto addSecond = [&second, &secondFull](std::string_view address) {
      if (secondFull) return false;
      second.Add(address);
      secondFull = second.MostBytes() > kMostForHalfTable;
      return !secondFull;
    };
    const auto dropSecond = [&second] { second = AddressTable(); };
    if (FindTextAddressesInParts(input_, addFirst, addSecond, dropSecond, progress, kCollectBlock,
                                 input_.Size() / 2)) {
      table.AddAll(second);
    }
  } else {
    FindTextAddresses(input_, add, progress, kCollectBlock, ProcessorToSpare());
  }
  table.Sort();
  return BuildAddressList(table, listFileName_, disk_);
}

CollectOutcome CollectTyped(common::Disk& disk, std::string_view typed, const ProgressSink& progress) {
  const std::string textFileName = mailsieve::TextFileName(typed);
  if (textFileName.empty()) throw InputNotOpened(common::kFileNotFound);
  CollectorRun run(disk);
  if (!run.OpenInput(textFileName)) throw InputNotOpened(run.OpenError());
  const std::uint64_t count = run.Collect(progress);
  return {run.ListFileName(), count};
}

}  // namespace mailsieve
