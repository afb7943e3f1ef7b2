#include "collector_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "address_list.h"
#include "extract_addresses.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "names.h"

namespace mailsieve {

namespace {

// The most memory that the parts' tables together may take up while the
// parts of a big text are scanned at once (see AddressTable::MostBytes), 12
// MB a part: 100,000 distinct addresses of about 24 characters take 8 to 10
// MB, 4 of them slots, and at 131,072 in a part its slots would double. With
// 16 MB for each of two parts, a text of 300,000 distinct addresses (the
// halves' disjoint) took the run to 64 MB (measured). However many the parts,
// their tables take no more than kMostForTables in all, which leaves room
// for each of four parts' buffers and the rest of the program within 64 MB.
constexpr std::size_t kMostForPartTable = std::size_t{12} << 20;
constexpr std::size_t kMostForTables = std::size_t{40} << 20;

// The tables of a text's parts. Add adds an address to its part's table and
// tells whether the tables together are still within their memory: each
// part adds to the sum what its table's MostBytes grew by since it last
// told, which changes seldom (a new chunk of text, the slots near growing).
class PartTables {
 public:
  explicit PartTables(std::size_t parts)
      : tables_(parts), most_(std::min(kMostForPartTable * parts, kMostForTables)) {}
  AddressTable& operator[](std::size_t part) { return tables_[part].table; }
  bool Add(std::size_t part, std::string_view address) {
    PartTable& mine = tables_[part];
    mine.table.Add(address);
    const std::size_t bytes = mine.table.MostBytes();
    if (bytes != mine.told) {
      all_.fetch_add(bytes - mine.told, std::memory_order_relaxed);  // modulo 2^64, as it may shrink
      mine.told = bytes;
    }
    return all_.load(std::memory_order_relaxed) <= most_;
  }
  // Lets go of every part's table but the first's.
  void DropOthers() {
    for (std::size_t part = 1; part < tables_.size(); ++part) tables_[part].table = AddressTable();
  }

 private:
  // A table and what it last told, each on cache lines of its own: the
  // parts' threads add to them at once.
  struct alignas(64) PartTable {
    AddressTable table;
    std::size_t told = 0;
  };
  std::vector<PartTable> tables_;
  std::atomic<std::size_t> all_{0};
  const std::size_t most_;
};

// Joins the tables of parts [first, last) into the first one's, emptying the
// others: the second half of them into its first table on a thread of its
// own while the first half is joined here, then the two (a join looks up
// every address of the other table, and most of a big text's addresses
// stand in every part).
void JoinTables(PartTables& tables, std::size_t first, std::size_t last) {
  if (last - first < 2) return;
  const std::size_t middle = first + (last - first + 1) / 2;
  if (last - middle < 2) {
    JoinTables(tables, first, middle);
  } else {
    std::exception_ptr error;
    std::thread other([&] {
      try {
        JoinTables(tables, middle, last);
      } catch (...) {
        error = std::current_exception();
      }
    });
    try {
      JoinTables(tables, first, middle);
    } catch (...) {
      other.join();
      throw;
    }
    other.join();
    if (error) std::rethrow_exception(error);
  }
  tables[first].AddAll(tables[middle]);
}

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
  // Blocks of 1 MB: the next block is read on another thread while this one
  // is scanned, and each block handed over costs the two threads a few
  // system calls; 128 KB blocks took a tenth more processor time. A page
  // less, so that both buffers and the bytes kept before them take one huge
  // page.
  constexpr std::size_t kCollectBlock = (std::size_t{1} << 20) - 4096;
  const std::size_t processorsFree = ProcessorsFree();
  const std::size_t parts = splitParts_ != 0 ? splitParts_ : std::min(kMostParts, processorsFree);
  if (input_.Size() >= splitFrom_ && parts > 1) {
    // Each of several threads reads and scans its part of a big text: the
    // kernel's copy of the bytes costs as much as the scan, and one thread
    // reading for another leaves the scan waiting on it and on their
    // handovers. Each part has a table of its own; a text of many distinct
    // addresses would hold most of them in every table, so the tables
    // together are kept within their memory (PartTables), and beyond that
    // the other parts' tables are let go of and the text is scanned again
    // on one thread into the first part's. A part's scan stops at the end
    // of its block once the tables are full: its addresses until then are
    // passed over.
    PartTables tables(parts);
    std::vector<std::uint64_t> cutsNear;
    for (std::size_t part = 1; part < parts; ++part) cutsNear.push_back(input_.Size() / parts * part);
    const std::size_t taken = FindTextAddressesInParts(
        input_, cutsNear,
        [&tables](std::size_t part, std::string_view address) { return tables.Add(part, address); },
        [&tables] { tables.DropOthers(); }, progress, kCollectBlock);
    JoinTables(tables, 0, taken);
    tables[0].Sort();
    return BuildAddressList(tables[0], listFileName_, disk_);
  }
  // The table grows with the distinct addresses found. Sized from the
  // input's length, a big text with few addresses (as real documents are)
  // spread its lookups over 16 MB of slots, each a miss in every cache, where
  // its few thousand addresses fit in the processor's own cache; growing
  // (four times over while the table is small) costs a text full of
  // addresses no more than it saves.
  AddressTable table;
  FindTextAddresses(
      input_, [&table](std::string_view address) { table.Add(address); }, progress, kCollectBlock,
      processorsFree > 1);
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
