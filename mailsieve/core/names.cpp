/*
 * Builds both file names in fixed-capacity strings, so an extension that does not fit is cut: 78
 * characters leave room for ".T" only.
 */
#include "names.h"

#include "common/short_string.h"

namespace mailsieve {

using FileName = common::ShortString<kNameCapacity>;

std::string TextFileName(std::string_view typed) {
  FileName name(common::UpCase(typed.substr(0, std::min(typed.size(), kNameCapacity))));
  if (name.empty()) return {};
  constexpr std::string_view kExtension = ".TXT";
  const std::string_view text = name;
  // The name is already in capitals, so a typed "mail.txt" matches too.
  if (text.size() < kExtension.size() || text.substr(text.size() - kExtension.size()) != kExtension) {
    name += kExtension;
  }
  return name.str();
}

std::string ListFileName(std::string_view textFileName) {
  const std::size_t dot = common::Pos(".", textFileName);  // 0 when there is none
  // Pos counts from 1, so the dot is kept: "MAIL.TXT" gives 5, hence "MAIL.".
  FileName name(textFileName.substr(0, dot));
  name += "lst";
  return name.str();
}

}  // namespace mailsieve
