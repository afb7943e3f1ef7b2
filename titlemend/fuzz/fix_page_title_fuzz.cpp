// The title fix of one page on arbitrary page bytes, against the rule read
// plainly over the whole page: the line ends are made CR LF; the page's title
// elements are found by walking its markup (comments, raw text of script,
// style and textarea, tags with their quoted values, inline SVG and MathML
// skipped), each from "<title" to the next "</title" + blanks + ">" or, left
// open, to the end of its first line; each is replaced by the title line
// (with its lines, when it stands alone on them), and lines holding only a
// lone closing tag and blanks are dropped. So nothing but the old titles
// changes, line ends aside. Besides: the page fed in pieces gives the same
// text and tells a change exactly when there is one, the fixed page fixes
// to itself, a page that is already right is not written again, and
// afterwards the folder holds the page and nothing else. A page the fix
// refuses (with an I/O error) must be as it was.
//
// Input: byte 0 picks the page's name, byte 1 the size of the pieces, the
// rest is the page.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "common/io_error.h"
#include "fix_page_title.h"
#include "page_batch.h"
#include "fuzz_support.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

using common::fuzzing::Check;

// Names with several dots, none before the dot, and ones that the program's
// own work file could be mistaken for.
constexpr std::string_view kNames[] = {"index.htm", "news.2008.htm", ".htm", "Tmp.htm", "TMP.htm", "a b.HTM"};

constexpr std::size_t npos = std::string::npos;

bool TagSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r' || c == '\n'; }
bool Blank(char c) { return c == ' ' || c == '\t'; }
bool Letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// CR LF, CR and LF each made CR LF; a last line without a line end gains one.
std::string CrLf(std::string_view page) {
  std::string out;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\r' || page[i] == '\n') {
      out += "\r\n";
      if (page[i] == '\r' && i + 1 < page.size() && page[i + 1] == '\n') ++i;
    } else {
      out += page[i];
    }
  }
  if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
  return out;
}

// From `i`, just after a tag's name, past its ">": npos when the page ends first.
std::size_t PastTag(const std::string& t, std::size_t i, bool& selfClosing) {
  selfClosing = false;
  const std::size_t n = t.size();
  for (;;) {
    while (i < n && TagSpace(t[i])) ++i;
    if (i >= n) return npos;
    if (t[i] == '>') return i + 1;
    if (t[i] == '/') {
      if (i + 1 < n && t[i + 1] == '>') {
        selfClosing = true;
        return i + 2;
      }
      ++i;
      continue;
    }
    ++i;  // an attribute's name: its first character may be anything
    while (i < n && !TagSpace(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=') ++i;
    while (i < n && TagSpace(t[i])) ++i;
    if (i >= n || t[i] != '=') continue;
    ++i;
    while (i < n && TagSpace(t[i])) ++i;
    if (i >= n) return npos;
    if (t[i] == '"' || t[i] == '\'') {
      const std::size_t close = t.find(t[i], i + 1);
      if (close == npos) return npos;
      i = close + 1;
    } else if (t[i] == '>') {
      return i + 1;
    } else {
      while (i < n && !TagSpace(t[i]) && t[i] != '>') ++i;
    }
  }
}

// The end of "</NAME" + what may follow it in raw text, from `from`; npos if none.
std::size_t RawEnd(const std::string& lower, const std::string& name, std::size_t from) {
  for (std::size_t at = lower.find("</" + name, from); at != npos; at = lower.find("</" + name, at + 1)) {
    const std::size_t after = at + 2 + name.size();
    if (after < lower.size() && (TagSpace(lower[after]) || lower[after] == '/' || lower[after] == '>')) return at;
  }
  return npos;
}

// The end of the first "</title" + blanks and line ends + ">" at or after `from`; npos if none.
std::size_t TitleCloseEnd(const std::string& lower, std::size_t from) {
  for (std::size_t at = lower.find("</title", from); at != npos; at = lower.find("</title", at + 1)) {
    std::size_t k = at + 7;
    while (k < lower.size() && TagSpace(lower[k])) ++k;
    if (k < lower.size() && lower[k] == '>') return k + 1;
  }
  return npos;
}

struct Span {
  std::size_t begin, end;
  bool title;  // else a closing tag with no title open
};

std::vector<Span> TitleSpans(const std::string& t) {
  const std::string l = Lowered(t);
  const std::size_t n = t.size();
  std::vector<Span> spans;
  int foreign = 0;
  std::size_t i = 0;
  while ((i = t.find('<', i)) != npos) {
    if (l.compare(i, 4, "<!--") == 0) {
      const std::size_t j = i + 4;
      if (j < n && t[j] == '>') { i = j + 1; continue; }
      if (l.compare(j, 2, "->") == 0) { i = j + 2; continue; }
      const std::size_t a = l.find("-->", j);
      const std::size_t b = l.find("--!>", j);
      i = a == npos && b == npos ? n : a <= b ? a + 3 : b + 4;
      continue;
    }
    if (foreign > 0 && l.compare(i, 9, "<![cdata[") == 0) {
      const std::size_t e = l.find("]]>", i + 9);
      i = e == npos ? n : e + 3;
      continue;
    }
    if (l.compare(i, 2, "<!") == 0 || l.compare(i, 2, "<?") == 0 ||
        (l.compare(i, 2, "</") == 0 && i + 2 < n && !Letter(t[i + 2]) && t[i + 2] != '>')) {
      const std::size_t e = t.find('>', i + 2);
      i = e == npos ? n : e + 1;
      continue;
    }
    if (l.compare(i, 3, "</>") == 0) { i += 3; continue; }
    const bool end = l.compare(i, 2, "</") == 0;
    const std::size_t nameAt = i + (end ? 2 : 1);
    if (nameAt >= n || !Letter(t[nameAt])) { ++i; continue; }
    std::size_t k = nameAt;
    while (k < n && !TagSpace(t[k]) && t[k] != '/' && t[k] != '>') ++k;
    const std::string name = l.substr(nameAt, k - nameAt);
    bool selfClosing = false;
    const std::size_t past = PastTag(t, k, selfClosing);
    if (end) {
      if (foreign > 0 && (name == "svg" || name == "math")) --foreign;
      if (foreign == 0 && name == "title") {
        std::size_t s = k;
        while (s < n && TagSpace(t[s])) ++s;
        if (s < n && t[s] == '>') spans.push_back({i, s + 1, false});
      }
      i = past == npos ? n : past;
      continue;
    }
    if (foreign == 0 && name == "title") {
      const std::size_t close = past == npos ? npos : TitleCloseEnd(l, past);
      if (close != npos) {
        spans.push_back({i, close, true});
        i = close;
      } else {
        const std::size_t lineEnd = t.find('\r', i);  // left open: to the end of its first line
        spans.push_back({i, lineEnd, true});
        i = lineEnd;
      }
      continue;
    }
    if (past == npos) break;
    i = past;
    if (foreign == 0 && (name == "script" || name == "style" || name == "textarea")) {
      const std::size_t e = RawEnd(l, name, past);
      if (e == npos) break;
      i = e;
    } else if ((name == "svg" || name == "math") && !selfClosing) {
      ++foreign;
    }
  }
  return spans;
}

std::string Expected(std::string_view page, std::string_view baseName) {
  const std::string t = CrLf(page);
  const std::string titleLine = "<title>" + std::string(baseName) + "</title>";
  std::string out;
  std::size_t copied = 0;
  for (const Span& span : TitleSpans(t)) {
    const std::size_t lineStart = span.begin == 0 ? 0 : t.rfind('\n', span.begin - 1) + 1;  // every line ends in LF
    const std::size_t lineEnd = t.find('\r', span.end);
    const bool alone = std::all_of(t.begin() + lineStart, t.begin() + span.begin, Blank) &&
                       std::all_of(t.begin() + span.end, t.begin() + lineEnd, Blank);
    if (span.title) {
      out.append(t, copied, (alone ? lineStart : span.begin) - copied);
      out += titleLine;
      copied = alone ? lineEnd : span.end;
    } else if (alone) {
      out.append(t, copied, lineStart - copied);
      copied = lineEnd + 2;  // the line goes, its line end too
    }
  }
  out.append(t, copied);
  return out;
}

// The real disk without the sync of the whole file system, which would make
// every input wait for the disk: what is checked here is the text.
class UnsyncedFile : public common::DiskFile {
 public:
  explicit UnsyncedFile(std::unique_ptr<common::DiskFile> file) : file_(std::move(file)) {}
  int Read(char* into, std::size_t size, std::size_t& got) override { return file_->Read(into, size, got); }
  int ReadAt(long long offset, char* into, std::size_t size, std::size_t& got) override {
    return file_->ReadAt(offset, into, size, got);
  }
  int Write(const char* data, std::size_t size) override { return file_->Write(data, size); }
  int Sync() override { return 0; }
  int Close() override { return file_->Close(); }
  int Size(long long& size) override { return file_->Size(size); }
  int Rewind() override { return file_->Rewind(); }
  int GiveName() override { return file_->GiveName(); }
  int Identity(common::FileIdentity& identity) override { return file_->Identity(identity); }

 private:
  std::unique_ptr<common::DiskFile> file_;
};

class UnsyncedDisk : public common::DiskWrapper {
 public:
  UnsyncedDisk() : DiskWrapper(realDisk) {}
  int SyncAll(std::string_view) override { return 0; }
  int SyncFolder(std::string_view) override { return 0; }
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<common::DiskFile>& file) override {
    return Unsynced(DiskWrapper::CreateNew(name, permissions, file), file);
  }
  int OpenWrite(std::string_view name, std::unique_ptr<common::DiskFile>& file) override {
    return Unsynced(DiskWrapper::OpenWrite(name, file), file);
  }

 private:
  static int Unsynced(int code, std::unique_ptr<common::DiskFile>& file) {
    if (code == 0) file = std::make_unique<UnsyncedFile>(std::move(file));
    return code;
  }
};

ino_t InodeOf(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> FolderNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  common::fuzzing::SetUpWorkFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string name(kNames[data[0] % std::size(kNames)]);
  const std::size_t piece = 1 + data[1] % 97;
  const std::string page(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string base = titlemend::BaseName(name);

  const std::string fixed = titlemend::FixedPageText(page, base);
  Check(fixed == Expected(page, base), "the fixed page is not the rule's text", page);
  Check(titlemend::FixedPageText(fixed, base) == fixed, "the fixed page fixes to another text", fixed);
  Check(fixed.empty() || fixed.ends_with("\r\n"), "the fixed page does not end with CR LF", fixed);
  {
    titlemend::TitleFixer fixer(base);
    std::string out;
    for (std::size_t at = 0; at < page.size(); at += piece) fixer.Feed(std::string_view(page).substr(at, piece), out);
    fixer.Finish(out);
    Check(out == fixed, "the page fed in pieces gives another text", page);
    Check(fixer.changed() == (fixed != page), "the fixer tells a change wrongly", page);
  }

  common::fuzzing::ClearWorkFolder();
  common::fuzzing::WriteBytes(name, page);
  const ino_t before = InodeOf(name);
  try {
    static UnsyncedDisk disk;
    titlemend::FixPageTitle(name, disk);
  } catch (const common::IoError& e) {
    Check(common::fuzzing::ReadBytes(name) == page, "a refused page was changed", e.what());
    Check(FolderNames() == std::vector<std::string>{name}, "a refused page left a work file beside it", e.what());
    return 0;
  }
  Check(common::fuzzing::ReadBytes(name) == fixed, "the page written is not the fixed text", page);
  if (fixed == page) Check(InodeOf(name) == before, "a page that was right was written again", page);
  Check(FolderNames() == std::vector<std::string>{name}, "the fix left a file beside the page", name);
  return 0;
}
