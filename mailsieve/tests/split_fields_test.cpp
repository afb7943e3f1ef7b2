#include "split_fields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "test_support.h"

namespace mailsieve {
namespace {

using common::testing::FileExists;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

TEST(SqueezeSpacesTest, RunsOfSpacesBecomeOne) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a   b  c", "a b c"},
      {"   lead and trail   ", " lead and trail "},
      {"a \t b", "a \t b"},           // a tab between spaces keeps both
      {"a\xa0\xa0 b", "a\xa0\xa0 b"},  // no-break spaces are not spaces here
      {"", ""},
  };
  for (auto& c : cases) {
    std::string line = c.in;
    SqueezeSpaces(line);
    EXPECT_EQ(line, c.out) << c.in;
  }
}

// Lines long enough to be scanned word by word: a pair of spaces, or a
// separator, at every position, with the plain rule as the reference.
TEST(SqueezeSpacesTest, FindsPairsAtEveryPosition) {
  for (std::size_t length = 2; length <= 26; ++length) {
    for (std::size_t at = 0; at + 2 <= length; ++at) {
      std::string line(length, 'x');
      line[at] = line[at + 1] = ' ';
      std::string expected = line;
      expected.erase(at, 1);
      SqueezeSpaces(line);
      EXPECT_EQ(line, expected) << length << " " << at;
    }
  }
}

TEST(SplitFieldsScan, FindsSeparatorsAtEveryPosition) {
  common::testing::TempFolder folder;
  std::string lines, fields;
  for (std::size_t at = 0; at < 20; ++at) {
    std::string line(20, 'x');
    line[at] = ":;,"[at % 3];
    lines += line + "\r\n";
    if (at + 1 >= kShortestField) fields += line.substr(0, at + 1) + "\r\n";
    if (at + 1 < line.size()) fields += line.substr(at + 1) + "\r\n";
  }
  WriteBytes("S.txt", lines);
  SplitFields();
  EXPECT_EQ(ReadBytes("Nguon.txt"), fields);
}

struct SplitCase {
  const char* what;
  std::string lines;   // "S.txt"
  std::string fields;  // "Nguon.txt" afterwards
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {
 protected:
  common::testing::TempFolder folder_;
};

TEST_P(SplitFieldsTest, WritesFieldsAndErasesLines) {
  const SplitCase& c = GetParam();
  WriteBytes("S.txt", c.lines);
  SplitFields();
  EXPECT_EQ(ReadBytes("Nguon.txt"), c.fields) << c.what;
  EXPECT_FALSE(FileExists("S.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitFieldsTest,
    ::testing::Values(
        SplitCase{"empty", "", ""},
        SplitCase{"a line without separator is written whole, an empty one too",
                  "write to ann@p1.q2\r\n\r\n", "write to ann@p1.q2\r\n\r\n"},
        SplitCase{"fields keep their closing separator, short ones are dropped, the rest stands alone",
                  "to: ann@p1.q2, bob@r3.s4; carol@t5\r\n.u6\r\n\r\n",
                  " ann@p1.q2,\r\n bob@r3.s4;\r\n carol@t5\r\n.u6\r\n\r\n"},
        SplitCase{"a field of 5 characters is written, one of 4 dropped", "abcd,abc,efgh:\r\n",
                  "abcd,\r\nefgh:\r\n"},
        SplitCase{"only separators give nothing", ",,,,\r\n", ""},
        SplitCase{"spaces squeezed before splitting", "a    b   c,\r\n", "a b c,\r\n"},
        SplitCase{"a line ending with a separator leaves no rest", "ann@p1.q2,\r\n", "ann@p1.q2,\r\n"},
        SplitCase{"name, address lines: each rest stays on its own line",
                  "Ann Lee, ann@p1.q2\r\nBob Ray, bob@r3.s4\r\n",
                  "Ann Lee,\r\n ann@p1.q2\r\nBob Ray,\r\n bob@r3.s4\r\n"},
        SplitCase{"a long line is split, not cut",
                  std::string(90, 'x') + "; " + std::string(90, 'y') + "\r\n",
                  std::string(90, 'x') + ";\r\n " + std::string(90, 'y') + "\r\n"}));

}  // namespace
}  // namespace mailsieve
