// A disk for tests that fails the steps it is told to: the Nth step, every
// step a rule picks, or every write once a number of bytes has gone out
// (a disk that fills up). It records every step it sees.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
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

  // Makes step number `number` (counted from 1 over all steps) fail with `code`.
  void FailStep(std::size_t number, int code);
  // Makes every step for which `rule` gives a code other than 0 fail with it.
  void FailWhen(Rule rule);
  // Lets `bytes` more bytes be written; then a write that needs more writes
  // what still fits and fails with "Disk full" (101). A copy is made of the
  // steps of CopyFile (replacement_file.h), each seen and failed as any other.
  void FillAfter(std::size_t bytes);

  // The steps seen so far, the failed one included.
  const std::vector<Step>& steps() const { return steps_; }
  // The message part that names step `number` (from 1): "step 3 (write x.txt)".
  std::string Describe(std::size_t number) const;

  int OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) override;
  int CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) override;
  int Replace(std::string_view source, std::string_view target) override;
  int Delete(std::string_view name) override;
  int Copy(std::string_view source, std::string_view target) override;
  int Move(std::string_view source, std::string_view target) override;
  int MakeFolder(std::string_view name) override;
  int RemoveFolder(std::string_view name) override;
  int List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) override;
  int Status(std::string_view name, FileStatus& status) override;
  int SyncAll(std::string_view folder) override;

  // For the files it opens: 0 or the code the step is to fail with.
  int Enter(DiskStep step, std::string_view name);
  // How many of `size` bytes may still be written; -1: all of them.
  long long Room(std::size_t size);

 private:
  int Opened(int code, std::string_view name, std::unique_ptr<DiskFile>& file);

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

// Runs `run` once for every size in `rooms` on a disk with room for that
// many bytes, as the sweep above does.
void SweepFillingDisk(const std::vector<std::size_t>& rooms, const std::function<void()>& prepare,
                      const std::function<void(Disk&)>& run, const std::function<void(const FaultyRun&)>& check);

}  // namespace common::testing
