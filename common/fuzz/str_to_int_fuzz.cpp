// The conversion of a typed whole number against a plain reading of its
// rules: leading blanks; then an optional sign and decimal digits whose value
// fits in 32 bits with sign, or "$", "x", "X", "0x" or "0X" and hexadecimal
// digits whose value fits in 32 bits, taken as a 32-bit pattern. Nothing else
// before, between or after. Input: the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/io_error.h"
#include "fuzz_support.h"

namespace {

using common::fuzzing::Check;

int DigitValue(char c, int base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d;
}

// The value of the digits, or nothing when there are none, one is not a digit
// or the value exceeds `limit`.
std::optional<std::uint64_t> Digits(std::string_view digits, int base, std::uint64_t limit) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int d = DigitValue(c, base);
    if (d < 0) return std::nullopt;
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > limit) return std::nullopt;
  }
  return value;
}

std::optional<std::int32_t> Reference(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  for (const std::string_view prefix : {"$", "x", "X", "0x", "0X"}) {
    if (text.substr(0, prefix.size()) != prefix) continue;
    const auto v = Digits(text.substr(prefix.size()), 16, 0xFFFFFFFFull);
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
  }
  const bool negative = text.front() == '-';
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  const auto v = Digits(text, 10, negative ? 0x80000000ull : 0x7FFFFFFFull);
  if (!v) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(*v) : static_cast<std::int64_t>(*v));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  try {
    const std::int32_t value = common::StrToInt(text);
    Check(expected.has_value(), "converts a text that the rules refuse", text);
    Check(value == *expected, "converts to another value than the rules give", text);
  } catch (const common::ConvertError& e) {
    Check(!expected.has_value(), "refuses a text that the rules convert", text);
    if (text.find('\0') == std::string::npos) {  // the message is a C string
      Check(std::string(e.what()) == "'" + text + "' is not a valid integer value", "the refusal's message", e.what());
    }
  }
  return 0;
}
