#include "address_list.h"

#include <algorithm>
#include <cstring>

namespace mailsieve {

namespace {

// Bytes from..from+7 of `text` as a big-endian number, zero where it has ended.
std::uint64_t BigEndianBytes(std::string_view text, std::size_t from) {
  std::uint64_t value = 0;
  for (std::size_t k = from; k < from + 8; ++k) {
    value = value << 8 | (k < text.size() ? static_cast<unsigned char>(text[k]) : 0u);
  }
  return value;
}

}  // namespace

void AddressTable::Add(std::string_view address) {
  entries_.push_back({BigEndianBytes(address, 0), BigEndianBytes(address, 8), text_.size(),
                      static_cast<std::uint32_t>(address.size())});
  text_.append(address);
}

std::string_view AddressTable::at(std::size_t index) const {
  const Entry& e = entries_[index];
  return std::string_view(text_).substr(e.offset, e.length);
}

void AddressTable::Sort() {
  const char* const text = text_.data();
  // Different leading numbers order two addresses as their bytes do: a zero
  // pad stands where the shorter one has ended, and it comes first. Equal ones
  // leave the rest of the text to compare.
  std::sort(entries_.begin(), entries_.end(), [text](const Entry& a, const Entry& b) {
    if (a.head != b.head) return a.head < b.head;
    if (a.next != b.next) return a.next < b.next;
    const std::uint32_t n = std::min(a.length, b.length);
    const int c = n > 16 ? std::memcmp(text + a.offset + 16, text + b.offset + 16, n - 16) : 0;
    return c != 0 ? c < 0 : a.length < b.length;
  });
}

std::uint32_t BuildAddressList(common::CheckedTextFile& addressFile, std::string_view listFileName,
                               common::Disk& disk) {
  AddressTable table;
  addressFile.Reset();
  while (!addressFile.Eof()) table.Add(addressFile.ReadLine());
  addressFile.Close();
  table.Sort();

  addressFile.Rewrite();
  for (std::size_t i = 0; i < table.size(); ++i) addressFile.WriteLn(table.at(i));
  addressFile.Close();

  // The list comes straight from the sorted table, which holds what "Phu.txt"
  // now holds; equal addresses stand together, so each is written once.
  common::CheckedTextFile list(disk, listFileName);
  list.Rewrite();
  std::uint32_t count = 0;
  std::string_view lastWritten;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string_view address = table.at(i);
    if (address == lastWritten) continue;
    list.WriteLn(address);
    lastWritten = address;
    ++count;
  }
  list.Close();
  addressFile.Erase();
  return count;
}

std::string DestinationSummary(std::string_view listFileName, std::uint32_t count) {
  std::string text = "Destination file is ";
  text += listFileName;
  text += ". There are ";
  text += std::to_string(count);
  text += " recipients.";
  return text;
}

std::string PasteHint(std::string_view listFileName) {
  std::string text = "Open ";
  text += listFileName;
  text += ". Copy-Paste its content into field To/CC/BCC to send your message!";
  return text;
}

}  // namespace mailsieve
