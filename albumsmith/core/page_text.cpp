/*
 * Escapes a name in one of two ways: percent codes for a link, entities for visible text. The two
 * writers first test whether a name needs it and build an escaped string only then.
 */
#include "page_text.h"

#include <algorithm>

namespace albumsmith {

namespace {

// Bytes from 0x80 up pass unchanged, so UTF-8 names stay as they are. "%" is escaped because a
// browser would otherwise read a name holding "%41" as "A".
bool NeedsPercent(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '"' || c == '#' || c == '%' || c == '?' || c == '<' || c == '>';
}

// Must list the same characters as the switch in PageText, or a name could skip the escaping it
// needs.
bool NeedsEntity(char c) { return c == '&' || c == '<' || c == '>' || c == '"'; }

}  // namespace

std::string LinkTarget(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (NeedsPercent(c)) {
      out += '%';
      // High half first: "#" is 0x23 and becomes "%23".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

void WriteLinkTarget(common::CheckedTextFile& page, std::string_view name) {
  // Ordinary names go in as they are, without a copy.
  if (std::none_of(name.begin(), name.end(), [](char c) { return NeedsPercent(static_cast<unsigned char>(c)); })) {
    page.Write(name);
  } else {
    page.Write(LinkTarget(name));
  }
}

std::string PageText(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  // A single pass, so the "&" of an entity just added is not escaped again.
  for (const char c : name) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

void WritePageText(common::CheckedTextFile& page, std::string_view name) {
  if (std::none_of(name.begin(), name.end(), NeedsEntity)) {
    page.Write(name);
  } else {
    page.Write(PageText(name));
  }
}

}  // namespace albumsmith
