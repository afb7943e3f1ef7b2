#include "names.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "printable.h"

namespace mailsieve {
namespace {

struct NameCase {
  std::string typed;
  std::string textFileName;
  std::string listFileName;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << "typed " << testing::Printable(c.typed); }

class NamesTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(NamesTest, BuildsInputAndListNames) {
  const NameCase& c = GetParam();
  const std::string text = TextFileName(c.typed);
  EXPECT_EQ(text, c.textFileName);
  EXPECT_LE(text.size(), kNameCapacity);
  const std::string list = ListFileName(text);
  EXPECT_EQ(list, c.listFileName);
  EXPECT_LE(list.size(), kNameCapacity);
}

TEST(NamesTest, EmptyTypedTextGivesNoName) { EXPECT_EQ(TextFileName(""), ""); }

const std::string A77(77, 'a');
const std::string B80(80, 'b');

INSTANTIATE_TEST_SUITE_P(
    Typed, NamesTest,
    ::testing::Values(
        NameCase{"list", "LIST.TXT", "LIST.lst"},
        NameCase{"list.txt", "LIST.TXT", "LIST.lst"},
        NameCase{"my.list", "MY.LIST.TXT", "MY.lst"},
        NameCase{"a.b.c.txt", "A.B.C.TXT", "A.lst"},
        NameCase{"docs\\mail", "DOCS\\MAIL.TXT", "DOCS\\MAIL.lst"},
        NameCase{"my.docs\\mail", "MY.DOCS\\MAIL.TXT", "MY.lst"},
        NameCase{"abc", "ABC.TXT", "ABC.lst"},
        NameCase{"Mail.tXt", "MAIL.TXT", "MAIL.lst"},
        NameCase{"x", "X.TXT", "X.lst"},
        NameCase{" ", " .TXT", " .lst"},
        NameCase{"  mail ", "  MAIL .TXT", "  MAIL .lst"},
        NameCase{"\xe9t\xe9", "\xe9T\xe9.TXT", "\xe9T\xe9.lst"},
        // 77 characters get ".TX"; the first dot at 78 leaves room for "ls".
        NameCase{A77, std::string(77, 'A') + ".TX", std::string(77, 'A') + ".ls"},
        NameCase{std::string(78, 'c'), std::string(78, 'C') + ".T", std::string(78, 'C') + ".l"},
        // 80 characters get nothing appended; without a dot the list is "lst".
        NameCase{B80, std::string(80, 'B'), "lst"},
        // Longer texts are cut to 80 before any rule applies.
        NameCase{B80 + "xyz.txt", std::string(80, 'B'), "lst"},
        NameCase{std::string(76, 'd') + ".txt" + "more", std::string(76, 'D') + ".TXT",
                 std::string(76, 'D') + ".lst"},
        // The first dot at 80: the list name is the input's own name.
        NameCase{std::string(79, 'e') + ".", std::string(79, 'E') + ".", std::string(79, 'E') + "."}));

}  // namespace
}  // namespace mailsieve
