// A disk for tests that fails the steps it is told to: the Nth step, every
// step a rule picks, or every write once a number of bytes has gone out
// (a disk that fills up). It records every step it sees.
//
// It can also crash, as a machine does when its power goes: from a chosen
// step on nothing reaches the disk, and ForgetUnsynced() then leaves on the
// disk only what a crash is sure to leave there. The model, simple and on the
// side of losing more rather than less:
// - File data is on the disk only once synced: every file written through
//   this disk (opened for writing or created new) is cut back to the bytes
//   it held at its last DiskFile::Sync() or SyncAll(). A file created and
//   never synced is left empty, one emptied by OpenWrite stays empty.
// - Every step on names (create, empty, replace, move, delete, folders) is
//   on the disk as soon as it is done: a journaling file system writes them
//   in order, and the crash is taken to come after the last of them. So a
//   rename done after a sync keeps the synced text, and a rename of a file
//   whose text was never synced leaves the new name on an empty or cut file,
//   as a file system without special care for renames may.
// - A file made without a name (CreateUnnamed) leaves nothing until it is
//   named; once named it is cut back as any other file.
// Files written before the FaultyDisk was made (a test's own fixtures) are
// taken as synced. The files are cut back on the disk underneath, which is
// to be a RealDisk (the names are looked up as it looks them up).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/disk.h"
#include "common/real_disk.h"

namespace common::testing {

namespace detail {
// The real disk a FaultyDisk made without a target steps on; a base of its
// own so that it is made before the wrapper that is handed it.
struct OwnedRealDisk {
  std::unique_ptr<RealDisk> owned;
};
}  // namespace detail

class FaultyDisk : private detail::OwnedRealDisk, public DiskWrapper {
 public:
  struct Step {
    DiskStep step;
    std::string name;  // the file or folder the step is about
  };
  using Rule = std::function<int(DiskStep step, const std::string& name)>;

  // Over a real disk of its own.
  FaultyDisk() : OwnedRealDisk{std::make_unique<RealDisk>()}, DiskWrapper(*owned) {}
  // Over `target`, which outlives it.
  explicit FaultyDisk(Disk& target) : DiskWrapper(target) {}
  ~FaultyDisk() override;
  FaultyDisk(const FaultyDisk&) = delete;
  FaultyDisk& operator=(const FaultyDisk&) = delete;

  // Makes step number `number` (counted from 1 over all steps) fail with `code`.
  void FailStep(std::size_t number, int code);
  // Makes every step for which `rule` gives a code other than 0 fail with it.
  void FailWhen(Rule rule);
  // Lets `bytes` more bytes be written; then a write that needs more writes
  // what still fits and fails with kDiskFull. A copy is one step of its own
  // and then the steps of CopyFile (disk.h), each seen and failed as any
  // other.
  void FillAfter(std::size_t bytes);

  // The steps seen so far, the failed one included.
  const std::vector<Step>& steps() const { return steps_; }
  // The message part that names step `number` (from 1): "step 3 (write x.txt)".
  std::string Describe(std::size_t number) const;

  int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) override;
  int CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file,
                    unsigned permissions = kNewFileBits) override;
  int Replace(std::string_view source, std::string_view target) override;
  int Delete(std::string_view name) override;
  int Copy(std::string_view source, std::string_view target) override;
  int Move(std::string_view source, std::string_view target) override;
  int MakeFolder(std::string_view name) override;
  int RemoveFolder(std::string_view name) override;
  int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) override;
  int Status(std::string_view name, FileStatus& status) override;
  int SyncAll(std::string_view folder) override;
  int ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) override;
  int SyncFolder(std::string_view folder) override;

  // Crashes when step `number` (from 1) comes: that step and every one after
  // it fail with "Disk full" (101) and change nothing, as if the machine had
  // stopped; a run that goes on after the crash only meets more failures.
  void CrashAtStep(std::size_t number);
  // Whether the crash has come.
  bool crashed() const { return crashed_; }
  // Cuts every file written through this disk back to what was synced (see
  // above): the disk as the machine finds it when it starts again. Also
  // right for a run that ended without a crash: the power goes after it.
  void ForgetUnsynced();

  // For the files it opens: 0 or the code the step is to fail with.
  int Enter(DiskStep step, std::string_view name);
  // How many of `size` bytes may still be written; -1: all of them.
  long long Room(std::size_t size);
  // A descriptor of the file `name` to cut it back with after a crash.
  int OpenForCutting(std::string_view name);
  // What it knows of a file opened for writing.
  struct Written;

 private:
  int Opened(int code, std::string_view name, std::unique_ptr<DiskFile>& file, bool writing = false);

  std::size_t crashStep_ = 0;
  bool crashed_ = false;

  // Guards the files, the steps and the rules below: a disk's steps may come
  // from several threads at once (disk.h).
  std::mutex enterMutex_;
  // Every file opened for writing, in the order of opening.
  std::vector<std::shared_ptr<Written>> written_;
  std::vector<Step> steps_;
  std::size_t failStep_ = 0;
  int failCode_ = 0;
  Rule rule_;
  bool limited_ = false;
  std::size_t room_ = 0;
};

// One run of a sweep below, after it ended.
struct FaultyRun {
  DiskStep step = DiskStep::Write;  // the step made to fail (a write when the disk filled)
  std::string name;                 // what that step was about
  int code = 0;                     // of the common::IoError the run raised; 0: none
  std::string context;              // "when step 3 (write a.htm) fails", for messages
};

// Runs `run` once on a FaultyDisk to count its steps, then once for every
// step with that step failing with "Disk full" (101); each run in a fresh
// working folder (TempFolder) after `prepare`, and followed by `check`.
// Gives the number of steps.
std::size_t SweepFailingSteps(const std::function<void()>& prepare, const std::function<void(Disk&)>& run,
                              const std::function<void(const FaultyRun&)>& check);

// Runs `run` once on a FaultyDisk to count its steps, then once for every
// step with the machine crashing at that step, and once crashing just after
// the run; after each, what was not synced is forgotten (ForgetUnsynced) and
// `check` looks at the disk. The run's own error (the crashed steps fail) is
// in FaultyRun::code; `step` and `name` are those of the step at which the
// crash came (for the crash after the run: of the last step). Each run in a
// fresh working folder after `prepare`. Gives the number of steps.
std::size_t SweepCrashes(const std::function<void()>& prepare, const std::function<void(Disk&)>& run,
                         const std::function<void(const FaultyRun&)>& check);

// Runs `run` once for every size in `rooms` on a disk with room for that
// many bytes, as the sweep above does.
void SweepFillingDisk(const std::vector<std::size_t>& rooms, const std::function<void()>& prepare,
                      const std::function<void(Disk&)>& run, const std::function<void(const FaultyRun&)>& check);

// What a run in a child process that a kill may end did.
struct KilledRun {
  std::size_t steps = 0;  // the steps the child saw to its end; 0 when it was killed
  bool killed = false;    // the child ended by SIGKILL
};

// Runs `run` in a child process (fork) on a FaultyDisk that kills that
// process with SIGKILL when step `kill` comes (counted from 1; 0: never), as
// a power cut or `kill -9` would end a program at that step.
KilledRun RunKilledAt(std::size_t kill, const std::function<void(Disk&)>& run);

}  // namespace common::testing
