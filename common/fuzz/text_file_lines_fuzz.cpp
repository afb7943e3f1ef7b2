// The text file's line reader against a plain reading of its rules: lines end
// at CR (with an LF right after it), at a lone LF when that rule is on, and
// the file ends at its first Ctrl-Z when that rule is on. The same file is
// read two ways: whole lines, and lines cut at changing limits; both must
// give the same lines, cut where asked.
//
// Input: byte 0 holds the rules and the read sizes, byte 1 places the text
// near the end of the file's 64 KiB buffer when bit 0 of byte 0 is set; the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "common/text_file.h"
#include "fuzz_support.h"

namespace {

common::RealDisk testDisk;

using common::fuzzing::Check;

constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;
constexpr std::size_t kBuffer = 1 << 16;
const std::string kFile = "lines.txt";

std::vector<std::string> ReferenceLines(std::string_view text, common::LineRules rules) {
  if (rules.ctrlZEndsFile) text = text.substr(0, text.find(kCtrlZ));
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t stop = pos;
    while (stop < text.size() && text[stop] != kCR && !(rules.lfEndsLine && text[stop] == kLF)) ++stop;
    lines.emplace_back(text.substr(pos, stop - pos));
    pos = stop;
    if (pos < text.size()) {
      const bool cr = text[pos] == kCR;
      ++pos;
      if (cr && pos < text.size() && text[pos] == kLF) ++pos;
    }
  }
  return lines;
}

// Reads every line of the file with `read`, which is given the line's number.
template <typename ReadOne>
std::vector<std::string> ReadAll(common::LineRules rules, ReadOne read) {
  common::CheckedTextFile file(testDisk, kFile, rules);
  file.Reset();
  std::vector<std::string> lines;
  while (!file.Eof()) {
    lines.push_back(read(file, lines.size()));
    Check(lines.size() <= kBuffer * 2, "the reader does not come to the end of the file");
  }
  file.Close();
  return lines;
}

// A short-string read's limit for line `i`: from 0 up, changing line by line.
std::size_t LimitFor(std::size_t i, unsigned shift) { return (i * 7 + shift) % 23; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  common::fuzzing::SetUpWorkFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const unsigned flags = data[0];
  const unsigned shift = data[1];
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (flags & 1) {
    // A filler line that ends just before, at or after the buffer's end.
    std::string filler(kBuffer - 16 + shift % 32, 'a');
    filler.push_back(kCR);
    text.insert(0, filler);
  }
  const common::LineRules rules{.lfEndsLine = (flags & 2) != 0, .ctrlZEndsFile = (flags & 4) != 0};
  common::fuzzing::ClearWorkFolder();
  common::fuzzing::WriteBytes(kFile, text);

  const std::vector<std::string> expected = ReferenceLines(text, rules);
  try {
    const auto whole = ReadAll(rules, [](common::CheckedTextFile& f, std::size_t) { return f.ReadLine(); });
    Check(whole == expected, "whole lines differ from the rules' lines", text);

    const unsigned shift = flags >> 4;
    const auto limited = ReadAll(rules, [shift](common::CheckedTextFile& f, std::size_t i) {
      return f.ReadLineLimited(LimitFor(i, shift));
    });
    Check(limited.size() == expected.size(), "limited reads give another number of lines", text);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      Check(limited[i] == expected[i].substr(0, LimitFor(i, shift)), "a limited read is not the line's start", text);
    }
  } catch (const common::IoError& e) {
    common::fuzzing::Fail("reading a plain file raised an I/O error", e.what());
  }
  return 0;
}
