// The wildcard matcher against a plain reading of its rules, and the folder
// listing against the names actually made in a folder.
//
// Input: the pattern, then the names of the files to make, one a line (LF).
// Names that no file can have ("", ".", "..", a "/" or a zero byte in them,
// over 255 bytes) are left out; so are names with a backslash, which the
// listing's own tests cover.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/folder_scan.h"
#include "common/real_disk.h"
#include "fuzz_support.h"

namespace {

using common::fuzzing::Check;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// `*` any run of characters, `?` exactly one, letters without regard to ASCII
// case: the table of which pattern prefixes match which name prefixes.
bool PlainMatch(std::string_view p, std::string_view n) {
  std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(n.size() + 1, 0));
  m[0][0] = 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    for (std::size_t j = 0; j <= n.size(); ++j) {
      if (p[i - 1] == '*') {
        m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
      } else if (j > 0) {
        m[i][j] = m[i - 1][j - 1] && (p[i - 1] == '?' || Upper(p[i - 1]) == Upper(n[j - 1]));
      }
    }
  }
  return m[p.size()][n.size()] != 0;
}

// ... and a trailing ".*" also matches the end of the name.
bool ReferenceMatch(std::string_view p, std::string_view n) {
  if (PlainMatch(p, n)) return true;
  return p.size() >= 2 && p.substr(p.size() - 2) == ".*" && PlainMatch(p.substr(0, p.size() - 2), n);
}

bool MakeableName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The listing's order: "." and ".." first, then by names with a-z upper-cased,
// ties by their own bytes.
bool ListedBefore(const std::string& a, const std::string& b) {
  std::string ua(a), ub(b);
  std::transform(ua.begin(), ua.end(), ua.begin(), Upper);
  std::transform(ub.begin(), ub.end(), ub.begin(), Upper);
  const auto bytes = [](const std::string& s) { return std::basic_string_view<unsigned char>(
                                                    reinterpret_cast<const unsigned char*>(s.data()), s.size()); };
  if (ua != ub) return bytes(ua) < bytes(ub);
  return bytes(a) < bytes(b);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  common::fuzzing::SetUpWorkFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  const std::string_view pattern = input.substr(0, eol);
  if (pattern.size() > 300) return 0;  // keeps the rules' table small
  std::set<std::string> names;
  if (eol != std::string_view::npos) {
    std::string_view rest = input.substr(eol + 1);
    while (!rest.empty() && names.size() < 64) {
      const std::size_t end = rest.find('\n');
      const std::string_view name = rest.substr(0, end);
      if (MakeableName(name)) names.emplace(name);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }

  for (const std::string& name : names) {
    Check(common::WildcardMatch(pattern, name) == ReferenceMatch(pattern, name),
          "the matcher and the rules disagree on pattern + LF + name", std::string(pattern) + "\n" + name);
  }
  for (const std::string dot : {".", ".."}) {
    Check(common::WildcardMatch(pattern, dot) == ReferenceMatch(pattern, dot),
          "the matcher and the rules disagree on a dot entry", std::string(pattern) + "\n" + dot);
  }

  // The listing: only a pattern without folder part looks in the working folder.
  if (pattern.find_first_of("/\\") != std::string_view::npos) return 0;
  common::fuzzing::ClearWorkFolder();
  for (const std::string& name : names) common::fuzzing::WriteBytes(name, "");
  std::vector<std::string> expected;
  for (const std::string dot : {".", ".."}) {
    if (ReferenceMatch(pattern, dot)) expected.push_back(dot);
  }
  std::vector<std::string> rest;
  // A name with a backslash is never listed: no name of the programs'
  // platform can hold one.
  for (const std::string& name : names) {
    if (name.find('\\') == std::string::npos && ReferenceMatch(pattern, name)) rest.push_back(name);
  }
  std::sort(rest.begin(), rest.end(), ListedBefore);
  expected.insert(expected.end(), rest.begin(), rest.end());

  std::vector<std::string> listed;
  common::RealDisk disk;
  common::FolderScan scan(disk);
  std::string name;
  for (bool found = scan.First("", pattern, name); found; found = scan.Next(name)) {
    listed.push_back(name);
    Check(listed.size() <= names.size() + 2, "the listing yields more entries than the folder has");
  }
  Check(!scan.Next(name), "the listing yields an entry again after its end");
  scan.Close();

  std::string shown(pattern);
  for (const std::string& n : listed) shown += "\n" + n;
  Check(listed == expected, "the listing is not the matching names in order (pattern, then listed)", shown);
  return 0;
}
