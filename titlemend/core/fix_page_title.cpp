#include "fix_page_title.h"

#include <algorithm>
#include <cstring>


namespace titlemend {

namespace {

constexpr std::string_view kOpenTag = "<title>";
constexpr std::string_view kCloseTag = "</title>";
constexpr std::string_view kLineEnd = "\r\n";

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Where `tag` (written in lower case) first stands in `line` at or after
// `from`, in any ASCII case; npos when nowhere.
std::size_t FindTag(std::string_view line, std::string_view tag, std::size_t from = 0) {
  while (from < line.size()) {
    const void* found = std::memchr(line.data() + from, '<', line.size() - from);
    if (found == nullptr) break;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - line.data());
    if (line.size() - at < tag.size()) break;
    std::size_t k = 1;
    while (k < tag.size() && Lower(line[at + k]) == tag[k]) ++k;
    if (k == tag.size()) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

std::size_t FindLastTag(std::string_view line, std::string_view tag) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = FindTag(line, tag); at != std::string_view::npos; at = FindTag(line, tag, at + tag.size())) {
    last = at;
  }
  return last;
}

bool OnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// Appends `text` to `out` unless it is only blanks and tabs.
void KeepUnlessBlank(std::string& out, std::string_view text) {
  if (!OnlyBlanks(text)) out.append(text);
}

// One line (without its line end) as it is written, line end included.
void FixLine(std::string& out, std::string_view line, std::string_view baseName) {
  const std::size_t open = FindTag(line, kOpenTag);
  if (open != std::string_view::npos) {
    KeepUnlessBlank(out, line.substr(0, open));
    out.append(kOpenTag).append(baseName).append(kCloseTag);
    const std::size_t close = FindTag(line, kCloseTag, open + kOpenTag.size());
    if (close != std::string_view::npos) KeepUnlessBlank(out, line.substr(close + kCloseTag.size()));
    out.append(kLineEnd);
    return;
  }
  const std::size_t close = FindLastTag(line, kCloseTag);
  if (close == std::string_view::npos) {
    out.append(line).append(kLineEnd);
    return;
  }
  const std::string_view after = line.substr(close + kCloseTag.size());
  if (!OnlyBlanks(after)) out.append(after).append(kLineEnd);
}

// The next `c` in [from, end), or `end`.
const char* Next(const char* from, const char* end, char c) {
  const void* found = std::memchr(from, c, static_cast<std::size_t>(end - from));
  return found != nullptr ? static_cast<const char*>(found) : end;
}

// The next '<' in [from, end) that may begin a title tag ("<t" or "</t" in
// any case), or `end`: most tags of a page are others.
const char* NextTagStart(const char* from, const char* end) {
  for (const char* lt = Next(from, end, '<'); lt < end; lt = Next(lt + 1, end, '<')) {
    const char* next = lt + 1;
    if (next < end && *next == '/') ++next;
    if (next < end && Lower(*next) == 't') return lt;
  }
  return end;
}

}  // namespace

std::string BaseName(std::string_view pageName) {
  const auto dot = pageName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(pageName.substr(0, dot));
}

std::string FixedPageText(std::string_view page, std::string_view baseName) {
  std::string out;
  out.reserve(page.size() + baseName.size() + 64);
  const char* p = page.data();
  const char* const end = p + page.size();
  // The next CR, LF and possible tag, each found once: most lines hold no
  // title tag.
  const char* cr = Next(p, end, '\r');
  const char* lf = Next(p, end, '\n');
  const char* tag = NextTagStart(p, end);
  while (p < end) {
    if (cr < p) cr = Next(p, end, '\r');
    if (lf < p) lf = Next(p, end, '\n');
    if (tag < p) tag = NextTagStart(p, end);
    const char* const stop = std::min(cr, lf);
    const std::string_view line(p, static_cast<std::size_t>(stop - p));
    if (tag >= stop) {
      out.append(line).append(kLineEnd);
    } else {
      FixLine(out, line, baseName);
    }
    p = stop;
    if (p < end) {
      const bool crEnd = *p == '\r';
      ++p;
      if (crEnd && p < end && *p == '\n') ++p;
    }
  }
  return out;
}

}  // namespace titlemend
