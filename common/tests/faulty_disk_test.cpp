// The test disk's crash: what it keeps and what it forgets, so that the
// crash sweeps of the programs' files find what a real crash would.
#include "faulty_disk.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/io_error.h"
#include "test_support.h"

using namespace common;
using namespace common::testing;

namespace {

void Write(DiskFile& file, std::string_view text) { ASSERT_EQ(file.Write(text.data(), text.size()), 0); }

}  // namespace

// Written, synced in part, synced all at once, renamed after the sync or
// before: after the crash each file holds what was synced, under the name
// it had last.
TEST(FaultyDiskCrash, KeepsWhatWasSyncedAndForgetsTheRest) {
  TempFolder folder;
  WriteBytes("fixture", "there before");
  WriteBytes("emptied", "old text");
  FaultyDisk disk;
  std::unique_ptr<DiskFile> never, part, all, moved, emptied;
  ASSERT_EQ(disk.OpenWrite("emptied", emptied), 0);
  Write(*emptied, "new text");
  ASSERT_EQ(disk.CreateNew("moved.tmp", 0444, moved), 0);  // read-only, as a copy of a read-only file
  Write(*moved, "synced, then renamed");
  ASSERT_EQ(moved->Sync(), 0);
  ASSERT_EQ(moved->Close(), 0);
  ASSERT_EQ(disk.Move("moved.tmp", "moved"), 0);
  ASSERT_EQ(disk.CreateNew("all", 0644, all), 0);
  Write(*all, "kept by the sync of all");
  ASSERT_EQ(disk.SyncAll(""), 0);
  Write(*all, ", this not");
  ASSERT_EQ(disk.CreateNew("never", 0644, never), 0);
  Write(*never, "lost");
  ASSERT_EQ(disk.CreateNew("part", 0644, part), 0);
  Write(*part, "kept ");
  ASSERT_EQ(part->Sync(), 0);
  Write(*part, "lost");
  for (auto* file : {&never, &part, &all, &emptied}) ASSERT_EQ((*file)->Close(), 0);

  disk.ForgetUnsynced();
  EXPECT_EQ(ReadBytes("never"), "");
  EXPECT_EQ(ReadBytes("part"), "kept ");
  EXPECT_EQ(ReadBytes("emptied"), "new text");  // synced by the sync of all
  EXPECT_EQ(ReadBytes("moved"), "synced, then renamed");
  EXPECT_EQ(ReadBytes("all"), "kept by the sync of all");
  EXPECT_EQ(ReadBytes("fixture"), "there before");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"all", "emptied", "fixture", "moved", "never", "part"}));
}

// From the crash on, every step fails and changes nothing.
TEST(FaultyDiskCrash, NothingAfterTheCrashReachesTheDisk) {
  TempFolder folder;
  WriteBytes("a", "text");
  FaultyDisk disk;
  disk.CrashAtStep(2);
  std::unique_ptr<DiskFile> file;
  ASSERT_EQ(disk.CreateNew("new", 0644, file), 0);
  EXPECT_FALSE(disk.crashed());
  EXPECT_EQ(file->Write("x", 1), kDiskFull);
  EXPECT_TRUE(disk.crashed());
  EXPECT_EQ(file->Sync(), kDiskFull);
  EXPECT_EQ(disk.Delete("a"), kDiskFull);
  EXPECT_EQ(disk.Move("new", "b"), kDiskFull);
  EXPECT_EQ(disk.MakeFolder("f"), kDiskFull);
  file->Close();
  disk.ForgetUnsynced();
  EXPECT_EQ(ReadBytes("a"), "text");
  EXPECT_EQ(ReadBytes("new"), "");
  EXPECT_EQ(FolderNames(), (std::vector<std::string>{"a", "new"}));
}
