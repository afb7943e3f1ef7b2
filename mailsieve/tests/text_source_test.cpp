#include "text_source.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "cut_lines.h"
#include "test_support.h"

namespace {

common::RealDisk& testDisk = common::testing::TestDisk();

}  // namespace

namespace mailsieve {
namespace {

TEST(InputFileTest, OpensRegularFilesOnly) {
  common::testing::TempFolder folder;
  common::testing::WriteBytes("mail.txt", "ann@p1.q2\r\n");
  common::testing::MakeFolder("docs");
  ASSERT_EQ(mkfifo("pipe.txt", 0600), 0);
  const struct {
    const char* name;
    int code;
  } cases[] = {{"MAIL.TXT", 0}, {"NONE.TXT", common::kFileNotFound}, {"DOCS", common::kAccessDenied},
               {"PIPE.TXT", common::kAccessDenied}, {"/dev/null", common::kAccessDenied}};
  for (const auto& c : cases) {
    InputFile input(testDisk);
    EXPECT_EQ(input.Open(c.name), c.code) << c.name;
    EXPECT_EQ(input.IsOpen(), c.code == 0) << c.name;
  }
  InputFile input(testDisk);
  ASSERT_EQ(input.Open("mail.txt"), 0);
  EXPECT_EQ(input.Size(), 11u);
  std::vector<std::string> lines;
  for (int pass = 0; pass < 2; ++pass) {  // read again from the start
    input.Rewind();
    CutLines(input, [&lines](std::string_view line) { lines.emplace_back(line); });
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ann@p1.q2", "ann@p1.q2"}));
}

}  // namespace
}  // namespace mailsieve
