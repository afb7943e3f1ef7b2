// Pass 4: the distinct addresses of a run, sorted, into the list file; and
// the two texts that report the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mailsieve {

// The distinct addresses of a run, kept in one block of text: its size grows
// with the addresses, not with the input.
class AddressTable {
 public:
  // Adds the address unless the table holds it already.
  void Add(std::string_view address);
  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const;  // from 0
  // Increasing order: byte by byte, the smaller code first; an address that
  // is the start of another comes first. Called once all are added.
  void Sort();

 private:
  struct Entry {
    // The first 16 bytes as two big-endian numbers, zero-padded: they order
    // most pairs without looking at the text.
    std::uint64_t head;
    std::uint64_t next;
    std::uint64_t offset;
    std::uint64_t hash;
    std::uint32_t length;
  };
  bool Equal(const Entry& entry, std::string_view address) const;
  void Grow();

  std::string text_;
  std::vector<Entry> entries_;
  // Open addressing over the entries: an entry's index + 1, 0 where free.
  std::vector<std::uint64_t> slots_;
};

// Writes the addresses of the sorted table to the list file `listFileName`,
// one a line, each ending with CR LF; gives their number. The list is
// written complete to a new work file beside it and then put in place of
// `listFileName` in one step, keeping the permission bits of an earlier list:
// when a step fails, common::IoError is raised, the earlier list is as it
// was and the work file is gone.
std::uint64_t BuildAddressList(const AddressTable& sorted, std::string_view listFileName);

// "Destination file is <list>. There are <count> recipients."
std::string DestinationSummary(std::string_view listFileName, std::uint64_t count);
// "Open <list>. Copy-Paste its content into field To/CC/BCC to send your message!"
std::string PasteHint(std::string_view listFileName);

}  // namespace mailsieve
