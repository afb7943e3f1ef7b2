/*
 * Checks the string helpers at their edges: positions counted from one, ranges that run past the
 * end, bytes outside ASCII and text beyond a fixed capacity.
 */
#include "common/short_string.h"

#include <gtest/gtest.h>

using namespace common;

TEST(Pos, FindsTheFirstExactOccurrenceFromOne) {
  EXPECT_EQ(Pos("b", "abcb"), 2u);
  EXPECT_EQ(Pos("cb", "abcb"), 3u);
  EXPECT_EQ(Pos("B", "abcb"), 0u);  // case counts
  EXPECT_EQ(Pos("", "abc"), 0u);
  EXPECT_EQ(Pos("a", ""), 0u);
  EXPECT_EQ(Pos("abcd", "abc"), 0u);
  // Both views are given their length, since a plain "\0" literal would turn into an empty view,
  // for which Pos gives 0.
  EXPECT_EQ(Pos(std::string_view("\0", 1), std::string_view("a\0b", 3)), 2u);
}

TEST(Copy, TakesTheCharactersThatExist) {
  EXPECT_EQ(Copy("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Copy("abcdef", 5, 10), "ef");
  EXPECT_EQ(Copy("abcdef", 7, 1), "");
  EXPECT_EQ(Copy("abcdef", 1, 0), "");
  EXPECT_EQ(Copy("abcdef", 1, -3), "");
  // A start of 0 counts as 1 and costs no characters: the result is "ab", not "a".
  EXPECT_EQ(Copy("abcdef", 0, 2), "ab");
}

TEST(CompareBytes, ComparesEightBitCodesShorterFirst) {
  // The fourth byte decides: '-' is 45 and '.' is 46, both below '@' at 64, while '_' is 95.
  EXPECT_LT(CompareBytes("ann-b", "ann@"), 0);
  EXPECT_LT(CompareBytes("ann.b", "ann@"), 0);
  EXPECT_GT(CompareBytes("ann_b", "ann@"), 0);
  EXPECT_LT(CompareBytes("ann", "ann.b"), 0);
  EXPECT_EQ(CompareBytes("same", "same"), 0);
  EXPECT_GT(CompareBytes("\xE9", "z"), 0);  // above 127 sorts after ASCII
  EXPECT_LT(CompareBytes("Z", "a"), 0);
  EXPECT_LT(CompareBytes("", "a"), 0);
}

TEST(UpCase, ChangesOnlyTheSmallLettersAToZ) {
  EXPECT_EQ(UpCase("list.txt"), "LIST.TXT");
  EXPECT_EQ(UpCase("a-z_{}\xE9\xC3\xA0"), "A-Z_{}\xE9\xC3\xA0");
}

TEST(ShortString, KeepsTheFirstCharactersUpToItsCapacity) {
  ShortString<5> s("abcdefgh");
  EXPECT_EQ(s.str(), "abcde");
  s = "ab";
  // Two characters are held, so only "cde" of these five still fits.
  s += "cdefg";
  EXPECT_EQ(s.str(), "abcde");
  s += "x";
  EXPECT_EQ(s.str(), "abcde");
  s.Delete(2, 2);
  EXPECT_EQ(s.str(), "ade");
  EXPECT_EQ(s.at(1), 'a');
  EXPECT_EQ(ShortString<5>::capacity(), 5u);
  ShortString<80> a("ann@p1.q2"), b("ann.b@p1.q2");
  EXPECT_TRUE(b < a);
  EXPECT_FALSE(a == b);
}
