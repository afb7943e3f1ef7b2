#include "utf16_text.h"

#include <algorithm>

namespace mailsieve {

namespace {

constexpr std::uint64_t kMarkBytes = 2;

// Reads file bytes from `offset` on into `into` until `size` are read or the
// file ends.
std::size_t ReadFully(PlacedSource& file, std::uint64_t offset, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::size_t got = file.ReadAt(offset + done, into + done, size - done);
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

std::optional<Utf16Text::Order> Utf16Text::MarkedOrder(PlacedSource& file) {
  unsigned char mark[kMarkBytes];
  if (ReadFully(file, 0, reinterpret_cast<char*>(mark), kMarkBytes) != kMarkBytes) return std::nullopt;
  if (mark[0] == 0xFF && mark[1] == 0xFE) return Order::kLittleEnd;
  if (mark[0] == 0xFE && mark[1] == 0xFF) return Order::kBigEnd;
  return std::nullopt;
}

std::uint64_t Utf16Text::FileBytes(std::uint64_t textBytes) const {
  return std::min(fileSize_, kMarkBytes + 2 * textBytes);
}

std::size_t Utf16Text::Read(char* into, std::size_t size) {
  const std::size_t got = ReadAt(next_, into, size);
  next_ += got;
  return got;
}

std::size_t Utf16Text::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  if (size == 0) return 0;
  // The units are read into the place their bytes go to, two bytes for
  // each, and made bytes in place from the first on: byte k is written
  // after bytes 2k and 2k + 1 were read. A single byte asked for takes a
  // unit of its own room.
  char unit[2];
  char* const raw = size >= 2 ? into : unit;
  const std::size_t want = size >= 2 ? size & ~std::size_t{1} : 2;
  const std::size_t got = ReadFully(file_, kMarkBytes + 2 * offset, raw, want);
  const std::size_t units = got / 2;
  const bool low = order_ == Order::kLittleEnd;
  for (std::size_t k = 0; k < units; ++k) {
    const auto first = static_cast<unsigned char>(raw[2 * k]);
    const auto second = static_cast<unsigned char>(raw[2 * k + 1]);
    const unsigned high = low ? second : first;
    into[k] = high == 0 ? static_cast<char>(low ? first : second) : kOtherCharacter;
  }
  // Fewer bytes than asked for end the file: an odd last one is a
  // character of its own.
  if (got % 2 != 0) {
    into[units] = kOtherCharacter;
    return units + 1;
  }
  return units;
}

}  // namespace mailsieve
