/*
 * Runs the refresh against a shell script named fc-cache, placed in a folder that is the whole
 * search path for the length of a test. The scripts that record their arguments write them to the
 * file "called" in the test's temporary folder, where the test reads them back; the others show
 * how a failing or absent program is reported.
 */
#include "font_cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "test_support.h"

using namespace common::testing;

namespace {

// Puts a stand-in `fc-cache` (a shell script with `body`) into the folder
// `bin` and makes that folder the whole search path while it lives.
class FakeFcCache {
 public:
  FakeFcCache(const std::string& root, const std::string& body) {
    const char* saved = std::getenv("PATH");
    hadPath_ = saved != nullptr;
    if (hadPath_) savedPath_ = saved;
    MakeFolder("bin");
    // An empty body writes no script: the search path then leads to an empty folder, which stands
    // for a system without fc-cache.
    if (!body.empty()) {
      WriteBytes("bin/fc-cache", "#!/bin/sh\n" + body + "\n");
      chmod("bin/fc-cache", 0755);
    }
    setenv("PATH", (root + "/bin").c_str(), 1);
  }
  ~FakeFcCache() {
    if (hadPath_) setenv("PATH", savedPath_.c_str(), 1); else unsetenv("PATH");
  }

 private:
  bool hadPath_ = false;
  std::string savedPath_;
};

}  // namespace

TEST(RefreshFontCache, PassesTheFolderAsOneArgumentWithoutAShell) {
  TempFolder root;
  // The script prints the argument count first, so a folder passed whole gives "1|", then its name
  // with spaces and quotes untouched, then "|".
  FakeFcCache fake(root.path(), "printf '%s|' \"$#\" \"$@\" > '" + root.path() + "/called'");
  const std::string folder = root.path() + "/my fonts; $(touch gotcha) `x`/";

  EXPECT_TRUE(fontdrop::RefreshFontCache(folder));

  EXPECT_EQ(ReadBytes("called"), "1|" + folder + "|");
  EXPECT_FALSE(FileExists("gotcha"));
}

TEST(RefreshFontCache, AFolderNamedLikeAnOptionStaysAFolder) {
  TempFolder root;
  FakeFcCache fake(root.path(), "printf '%s' \"$1\" > '" + root.path() + "/called'");

  EXPECT_TRUE(fontdrop::RefreshFontCache("-fonts"));

  EXPECT_EQ(ReadBytes("called"), "./-fonts");
}

TEST(RefreshFontCache, AFailingFcCacheIsReported) {
  TempFolder root;
  FakeFcCache fake(root.path(), "exit 1");

  EXPECT_FALSE(fontdrop::RefreshFontCache(root.path()));
}

TEST(RefreshFontCache, NothingHappensWhereFcCacheIsNotInstalled) {
  TempFolder root;
  FakeFcCache fake(root.path(), "");

  EXPECT_FALSE(fontdrop::RefreshFontCache(root.path()));
}
