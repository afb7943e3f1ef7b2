/*
 * Serves a text held in memory either in sequence, shrinking a view of what is left, or by offset,
 * which leaves that sequence untouched.
 */
#include "memory_source.h"

#include <algorithm>
#include <cstring>

namespace mailsieve {

std::size_t MemorySource::Read(char* into, std::size_t size) {
  const std::size_t take = std::min(size, rest_.size());
  std::memcpy(into, rest_.data(), take);
  rest_.remove_prefix(take);
  return take;
}

std::size_t MemorySource::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
  // Past the end, the unsigned subtraction below would wrap round.
  if (offset >= text_.size()) return 0;
  const std::size_t take = std::min<std::uint64_t>(size, text_.size() - offset);
  std::memcpy(into, text_.data() + offset, take);
  return take;
}

}  // namespace mailsieve
