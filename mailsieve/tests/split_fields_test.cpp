#include "split_fields.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace mailsieve {
namespace {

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

// The fields of each CR LF line of `lines`, each followed by CR LF.
std::string Fields(std::string_view lines) {
  std::string fields;
  for (std::size_t end; (end = lines.find("\r\n")) != std::string_view::npos; lines.remove_prefix(end + 2)) {
    SplitFields(lines.substr(0, end), [&fields](std::string_view field) {
      fields += field;
      fields += "\r\n";
    });
  }
  return fields;
}

TEST(SplitFieldsScan, FindsSeparatorsAtEveryPosition) {
  std::string lines, fields;
  for (std::size_t at = 0; at < 20; ++at) {
    std::string line(20, 'x');
    line[at] = ":;,"[at % 3];
    lines += line + "\r\n";
    if (at + 1 >= kShortestField) fields += line.substr(0, at + 1) + "\r\n";
    if (at + 1 < line.size()) fields += line.substr(at + 1) + "\r\n";
  }
  EXPECT_EQ(Fields(lines), fields);
}

// Two spaces in a row anywhere, before, among or after separators, in lines
// long enough to be scanned word by word: the fields are those of the line
// squeezed beforehand.
TEST(SplitFieldsScan, FindsSpacePairsAtEveryPosition) {
  const std::string base = "ab,cdefgh;ijk lmnop:qrstuvwxyz0123 4";
  for (std::size_t at = 0; at <= base.size(); ++at) {
    for (const char* spaces : {"  ", "   "}) {
      std::string line = base;
      line.insert(at, spaces);
      std::string squeezed = line;
      SqueezeSpaces(squeezed);
      EXPECT_EQ(Fields(line + "\r\n"), Fields(squeezed + "\r\n")) << line;
    }
  }
}

struct SplitCase {
  const char* what;
  std::string lines;   // each ended by CR LF
  std::string fields;  // handed on, each followed by CR LF
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitFieldsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitFieldsTest, HandsOnFields) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Fields(c.lines), c.fields) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SplitFieldsTest,
    ::testing::Values(
        SplitCase{"empty", "", ""},
        SplitCase{"a line without separator is handed on whole, an empty one too",
                  "write to ann@p1.q2\r\n\r\n", "write to ann@p1.q2\r\n\r\n"},
        SplitCase{"fields keep their closing separator, short ones are dropped, the rest stands alone",
                  "to: ann@p1.q2, bob@r3.s4; carol@t5\r\n.u6\r\n\r\n",
                  " ann@p1.q2,\r\n bob@r3.s4;\r\n carol@t5\r\n.u6\r\n\r\n"},
        SplitCase{"a field of 5 characters is handed on, one of 4 dropped", "abcd,abc,efgh:\r\n",
                  "abcd,\r\nefgh:\r\n"},
        SplitCase{"only separators give nothing", ",,,,\r\n", ""},
        SplitCase{"spaces squeezed before splitting", "a    b   c,\r\n", "a b c,\r\n"},
        SplitCase{"squeezing counts for a field's length", ",  a@,\r\n", ""},
        SplitCase{"a line ending with a separator leaves no rest", "ann@p1.q2,\r\n", "ann@p1.q2,\r\n"},
        SplitCase{"name, address lines: each rest stays on its own line",
                  "Ann Lee, ann@p1.q2\r\nBob Ray, bob@r3.s4\r\n",
                  "Ann Lee,\r\n ann@p1.q2\r\nBob Ray,\r\n bob@r3.s4\r\n"},
        SplitCase{"a long line is split, not cut",
                  std::string(90, 'x') + "; " + std::string(90, 'y') + "\r\n",
                  std::string(90, 'x') + ";\r\n " + std::string(90, 'y') + "\r\n"}));

}  // namespace
}  // namespace mailsieve
