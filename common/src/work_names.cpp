#include "work_names.h"

#include <sys/random.h>

#include <cstdint>
#include <random>

#include "common/replacement_file.h"

namespace common {

namespace {

constexpr std::size_t kRandomLetters = 8;
constexpr std::string_view kWorkEnd = ".tmp";

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread: the windows' workers make work files while the
  // window's own thread may make others. Seeded by the system's generator:
  // std::random_device first asks the processor what it can do, which on a
  // virtual machine took a command's start 0.04 ms (measured).
  thread_local std::mt19937 random{[] {
    std::uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == sizeof seed) return seed;
    return static_cast<std::uint32_t>(std::random_device{}());
  }()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t k = 0; k < kRandomLetters; ++k) letters += kLetters[pick(random)];
  return letters;
}

}  // namespace

namespace detail {

std::string WorkNamePrefix(std::string_view stem) {
  std::string prefix = ".";
  prefix += stem;
  prefix += '-';
  return prefix;
}

std::string NewWorkName(std::string_view folder, std::string_view stem) {
  return std::string(folder) + WorkNamePrefix(stem) + RandomLetters() + std::string(kWorkEnd);
}

std::string WorkNameMask(std::string_view stem) { return WorkNamePrefix(stem) + "*" + std::string(kWorkEnd); }

}  // namespace detail

std::string NewWorkFileName(std::string_view stem) { return detail::NewWorkName("", stem); }

bool IsWorkFileName(std::string_view name, std::string_view stem) {
  const std::string prefix = detail::WorkNamePrefix(stem);
  if (name.size() != prefix.size() + kRandomLetters + kWorkEnd.size()) return false;
  if (name.substr(0, prefix.size()) != prefix || name.substr(name.size() - kWorkEnd.size()) != kWorkEnd) return false;
  for (const char c : name.substr(prefix.size(), kRandomLetters)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

}  // namespace common
