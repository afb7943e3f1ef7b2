// Pass 4: the addresses of "Phu.txt" sorted, without duplicates, into the
// list file; and the two texts that report the result.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/text_file.h"

namespace mailsieve {

// Every address of a run, duplicates included, kept in one block of text;
// the table grows as far as the run needs.
class AddressTable {
 public:
  void Add(std::string_view address);
  std::size_t size() const { return entries_.size(); }
  std::string_view at(std::size_t index) const;  // from 0
  // Increasing order: byte by byte, the smaller code first; an address that
  // is the start of another comes first. Equal addresses end up together.
  void Sort();

 private:
  struct Entry {
    // The first 16 bytes as two big-endian numbers, zero-padded: they order
    // most pairs without looking at the text.
    std::uint64_t head;
    std::uint64_t next;
    std::size_t offset;
    std::uint32_t length;
  };
  std::string text_;
  std::vector<Entry> entries_;
};

// Opens `addressFile` ("Phu.txt", left open for writing by the pass before)
// for reading and loads every line into the table, closes it and sorts the
// table; writes "Phu.txt" anew in sorted order and closes it; creates the list
// file `listFileName` and writes the sorted addresses to it, one a line,
// each address once; closes the list file and erases "Phu.txt". Gives the
// number of addresses written. Raises common::IoError when a file step fails.
std::uint32_t BuildAddressList(common::CheckedTextFile& addressFile, std::string_view listFileName, common::Disk& disk = common::SystemDisk());

// "Destination file is <list>. There are <count> recipients."
std::string DestinationSummary(std::string_view listFileName, std::uint32_t count);
// "Open <list>. Copy-Paste its content into field To/CC/BCC to send your message!"
std::string PasteHint(std::string_view listFileName);

}  // namespace mailsieve
