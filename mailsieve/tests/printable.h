// Short, plain names for table rows in test listings.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>

namespace mailsieve::testing {

// `text` for a test name: letters, digits and plain punctuation as they are,
// every other byte as <NN> in hex; cut to `limit` characters.
inline std::string Printable(std::string_view text, std::size_t limit = 40) {
  std::string out;
  for (const char c : text) {
    if (out.size() >= limit) {
      out += "...";
      break;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::string_view(" .,-_@+()!:/=*").find(c) != std::string_view::npos) {
      out += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "<%02x>", byte);
      out += escaped;
    }
  }
  return out;
}

}  // namespace mailsieve::testing
