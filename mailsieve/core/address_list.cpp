#include "address_list.h"

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "common/replacement_file.h"
#include "common/text_file.h"

namespace mailsieve {

namespace {

// The lines of a sorted table's addresses into a list's work file.
class ListLines {
 public:
  explicit ListLines(common::ReplacementFile& list) : list_(list), lines_(new char[kLinesAtOnce + 258]) {}

  // The lines of the addresses from `from` to before `to`.
  void Add(const AddressTable& sorted, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (i + kAhead < to) __builtin_prefetch(sorted.at(i + kAhead).data());
      const std::string_view address = sorted.at(i);
      std::memcpy(lines_.get() + filled_, address.data(), address.size());
      filled_ += address.size();
      lines_[filled_++] = '\r';
      lines_[filled_++] = '\n';
      if (filled_ >= kLinesAtOnce) WriteOut();
    }
  }
  // Writes out the lines still held.
  void End() {
    if (filled_ > 0) list_.Out().Write(std::string_view(lines_.get(), filled_));
    filled_ = 0;
  }

 private:
  // The lines go to the file some 64 KB at a time: a call a line, of the
  // file's checks and its buffer, cost a big list a millisecond or two. The
  // texts lie in the order they were found, so that in sorted order each is
  // a miss in the processor's own cache: the one 16 lines ahead is fetched
  // meanwhile.
  static constexpr std::size_t kLinesAtOnce = std::size_t{64} << 10;
  static constexpr std::size_t kAhead = 16;
  // Every this many bytes the system is told to start writing them onto the
  // disk, so that the sync at the end waits for the last ones only: for a
  // list of 2.4 MB, the sync took 0.6 ms instead of 1.4 ms.
  static constexpr std::size_t kWritebackEvery = std::size_t{512} << 10;

  void WriteOut() {
    list_.Out().Write(std::string_view(lines_.get(), filled_));
    sinceWriteback_ += filled_;
    filled_ = 0;
    if (sinceWriteback_ >= kWritebackEvery) {
      list_.StartWriteback();
      sinceWriteback_ = 0;
    }
  }

  common::ReplacementFile& list_;
  // (with room for a text of the most bytes a table keeps, 255, and its line end)
  const std::unique_ptr<char[]> lines_;
  std::size_t filled_ = 0;
  std::size_t sinceWriteback_ = 0;
};

}  // namespace

std::uint64_t SortAndBuildAddressList(AddressTable& table, std::size_t threads, std::string_view listFileName,
                                      common::Disk& disk) {
  return SortAndBuildAddressList(table, threads, listFileName, disk, [] {});
}

std::uint64_t SortAndBuildAddressList(AddressTable& table, std::size_t threads, std::string_view listFileName,
                                      common::Disk& disk, FunctionRef<void()> meanwhile) {
  common::ReplacementFile list(disk, listFileName, kWorkFileStem);
  ListLines lines(list);
  std::size_t written = 0;
  table.Sort(threads, [&](std::size_t ready) {
    lines.Add(table, written, ready);
    written = ready;
  });
  lines.End();
  const std::size_t count = table.size();
  // The sync waits for the disk, and letting go of the table's memory (the
  // kernel takes back each page) for the processor, 0.4 ms each for 100,000
  // addresses: on two threads they overlap. The list is written whole before
  // the sync, and renamed only after it; its work file stays locked
  // throughout (ReplacementFile::Sync), so that no other run takes it for
  // one left behind.
  std::exception_ptr syncError;
  std::thread syncing;
  try {
    syncing = std::thread([&] {
      try {
        list.Sync();
      } catch (...) {
        syncError = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    list.Sync();
  }
  table.Clear();
  meanwhile();
  if (syncing.joinable()) syncing.join();
  if (syncError) std::rethrow_exception(syncError);
  list.Commit();
  return count;
}

}  // namespace mailsieve
