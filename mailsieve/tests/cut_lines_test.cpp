#include "cut_lines.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/io_error.h"
#include "test_support.h"

namespace mailsieve {
namespace {

using common::testing::FileExists;
using common::testing::ReadBytes;
using common::testing::WriteBytes;

struct CutCase {
  const char* what;
  std::string input;
  std::string lines;  // "S.txt" afterwards
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.what; }

class CutLinesTest : public ::testing::TestWithParam<CutCase> {
 protected:
  common::testing::TempFolder folder_;
};

TEST_P(CutLinesTest, WritesEveryInputLineWhole) {
  const CutCase& c = GetParam();
  WriteBytes("in.txt", c.input);
  CutLines("IN.TXT");
  EXPECT_EQ(ReadBytes("S.txt"), c.lines) << c.what;
  EXPECT_EQ(ReadBytes("in.txt"), c.input) << "the input is only read";
}

const std::string kLong(1000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Inputs, CutLinesTest,
    ::testing::Values(
        CutCase{"empty input", "", ""},
        CutCase{"CR LF lines, last one without line end", "one\r\ntwo", "one\r\ntwo\r\n"},
        CutCase{"lines ended by LF alone", "one\ntwo\n", "one\r\ntwo\r\n"},
        CutCase{"lines ended by CR alone", "one\rtwo\r", "one\r\ntwo\r\n"},
        CutCase{"empty lines stay", "\r\n\n\r\nx", "\r\n\r\n\r\nx\r\n"},
        CutCase{"a long line is not cut", kLong + "\r\n" + std::string(81, 'y'),
                kLong + "\r\n" + std::string(81, 'y') + "\r\n"},
        CutCase{"Ctrl-Z ends the text", "one\r\ntw\x1ao\r\nthree", "one\r\ntw\r\n"},
        CutCase{"other bytes pass unchanged", "a\tb\xa0\xff@,;", "a\tb\xa0\xff@,;\r\n"}));

TEST(CutLinesFailure, MissingInputRaisesAndCreatesNothing) {
  common::testing::TempFolder folder;
  try {
    CutLines("NONE.TXT");
    FAIL() << "no error raised";
  } catch (const common::IoError& error) {
    EXPECT_EQ(error.code(), common::kFileNotFound);
  }
  EXPECT_FALSE(FileExists("S.txt"));
}

}  // namespace
}  // namespace mailsieve
