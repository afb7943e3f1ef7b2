// A text saved as UTF-16 with its byte-order mark (a "Unicode text" of a word
// processor), read as the 8-bit text it holds, so that it gives the list that
// the same text saved as plain text gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "text_source.h"

namespace mailsieve {

// The byte that a character no address holds is read as: a character of 256
// or more, a surrogate (a character beyond the first 65,536 is two such
// bytes), or an odd last byte. It is none of the bytes that an address, an
// at sign, a separator, a space or a line end is.
inline constexpr char kOtherCharacter = '?';

// The bytes of a UTF-16 text after its byte-order mark, one byte for each
// 16-bit unit: a unit below 256 is that byte, any other kOtherCharacter, and
// an odd last byte of the file kOtherCharacter too. The mark itself is no
// character. Byte k of the text is read from bytes 2 + 2k and 3 + 2k of the
// file, so a part of the text is read from its own part of the file.
class Utf16Text : public PlacedSource {
 public:
  enum class Order { kLittleEnd, kBigEnd };

  // The order that the file's first two bytes mark (FF FE: the low byte
  // first; FE FF: the high byte first), or none for any other text, which is
  // read as its bytes. Raises common::IoError when reading fails.
  static std::optional<Order> MarkedOrder(PlacedSource& file);

  // `file` of `fileSize` bytes, which begins with the mark of `order`.
  Utf16Text(PlacedSource& file, std::uint64_t fileSize, Order order)
      : file_(file), fileSize_(fileSize), order_(order) {}

  // The text's length in bytes.
  std::uint64_t Size() const { return fileSize_ <= 2 ? 0 : (fileSize_ - 1) / 2; }
  // The bytes of the file that the text's first `textBytes` bytes come from,
  // the mark included: what a progress bar over the file counts.
  std::uint64_t FileBytes(std::uint64_t textBytes) const;

  std::size_t Read(char* into, std::size_t size) override;
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  PlacedSource& file_;
  std::uint64_t fileSize_;
  Order order_;
  std::uint64_t next_ = 0;  // the text's byte that Read reads next
};

}  // namespace mailsieve
