// Texts of a fixed capacity (at most 255 bytes), 8-bit, positions from 1.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace common {

// Position (from 1) of the first exact occurrence of `needle` in `hay`;
// 0 when it does not occur or either text is empty.
std::size_t Pos(std::string_view needle, std::string_view hay);

// The piece of `text` from position `start` (from 1) of `count` characters,
// as far as they exist; empty when count < 1 or start lies past the end.
std::string Copy(std::string_view text, long start, long count);

// Compares by 8-bit codes; when one text is the start of the other, the
// shorter comes first. Result < 0, 0 or > 0.
int CompareBytes(std::string_view a, std::string_view b);

// Upper-cases "a" to "z" only.
std::string UpCase(std::string_view text);

template <std::size_t Capacity>
class ShortString {
  static_assert(Capacity >= 1 && Capacity <= 255, "capacity is 1 to 255");

 public:
  ShortString() = default;
  ShortString(std::string_view text) { Assign(text); }  // NOLINT: implicit like the runtime's strings

  static constexpr std::size_t capacity() { return Capacity; }

  // Stores the first characters of `text` up to the capacity.
  void Assign(std::string_view text) { text_.assign(text.substr(0, std::min(text.size(), Capacity))); }
  // Appends as much of `text` as still fits.
  void Append(std::string_view text) {
    text_.append(text.substr(0, std::min(text.size(), Capacity - text_.size())));
  }
  ShortString& operator=(std::string_view text) { Assign(text); return *this; }
  ShortString& operator+=(std::string_view text) { Append(text); return *this; }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  // Character at position `pos` counted from 1.
  char at(std::size_t pos) const { return text_.at(pos - 1); }
  void clear() { text_.clear(); }
  // Deletes `count` characters from position `start` (from 1), as far as they exist.
  void Delete(std::size_t start, std::size_t count) {
    if (start >= 1 && start <= text_.size()) text_.erase(start - 1, count);
  }

  friend bool operator==(const ShortString& a, const ShortString& b) { return a.text_ == b.text_; }
  friend bool operator<(const ShortString& a, const ShortString& b) {
    return CompareBytes(a.text_, b.text_) < 0;
  }

 private:
  std::string text_;
};

}  // namespace common
