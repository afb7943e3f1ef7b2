// A text in memory as a source, for the tests, the fuzz targets and the
// reference passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text_source.h"

namespace mailsieve {

class MemorySource : public PlacedSource {
 public:
  explicit MemorySource(std::string_view text) : text_(text), rest_(text) {}
  std::size_t Read(char* into, std::size_t size) override;
  std::size_t ReadAt(std::uint64_t offset, char* into, std::size_t size) override;

 private:
  std::string_view text_;
  std::string_view rest_;
};

}  // namespace mailsieve
