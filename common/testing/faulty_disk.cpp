/*
 * Wraps a disk and the files it opens so that a test can fail, count or crash their steps. A step
 * passes through Enter, which records it and may give a code in place of letting it run. A file
 * opened for writing shares a Written record with the disk, whose byte counts tell ForgetUnsynced
 * how far to cut the file back. Two of the sweeps run the code once to count its steps and then
 * again on a fresh disk with the fault moved along; RunKilledAt ends a child process instead. Set
 * the faults before the run starts, since the setters take no lock.
 */
#include "faulty_disk.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "common/io_error.h"
#include "common/real_disk.h"
#include "test_support.h"

namespace common::testing {

// A file opened for writing: how much was written and synced, and a
// descriptor of its own to cut it back with after a crash, wherever it was
// renamed to meanwhile.
struct FaultyDisk::Written {
  // Stays -1 while there is nothing to cut: before an unnamed file gets its name, or when it could
  // not be opened by path.
  int fd = -1;
  // Counted by the file's own thread, synced also by SyncAll on another.
  std::atomic<long long> written{0};
  // The value of `written` at the last sync that succeeded, and so the length the file is cut back
  // to.
  std::atomic<long long> synced{0};

  ~Written() {
    if (fd >= 0) ::close(fd);
  }
};

namespace {

// Opens the file `path` for writing without emptying it, also when its
// permission bits allow no writing (a copy of a read-only file).
int OpenPathForCutting(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 && errno == EACCES && stat(path.c_str(), &st) == 0 && chmod(path.c_str(), st.st_mode | S_IWUSR) == 0) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    // The old bits can return at once, since a descriptor keeps the access it was opened with. The
    // mask takes the file type off st_mode: 0100444 becomes 0444.
    chmod(path.c_str(), st.st_mode & 07777);
  }
  return fd;
}

// Asks the disk before a step and leaves the inner file alone when a code comes back; only the
// closes go on regardless. Steps are reported under the name given at opening, also after a
// rename.
class FaultyFile : public DiskFile {
 public:
  FaultyFile(FaultyDisk& disk, std::string name, std::unique_ptr<DiskFile> file,
             std::shared_ptr<FaultyDisk::Written> written)
      : disk_(disk), name_(std::move(name)), file_(std::move(file)), written_(std::move(written)) {}

  int Read(char* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (const int code = disk_.Enter(DiskStep::Read, name_); code != 0) return code;
    return file_->Read(into, size, got);
  }
  int ReadAt(long long offset, char* into, std::size_t size, std::size_t& got) override {
    got = 0;
    if (const int code = disk_.Enter(DiskStep::ReadAt, name_); code != 0) return code;
    return file_->ReadAt(offset, into, size, got);
  }
  int Write(const char* data, std::size_t size) override {
    if (const int code = disk_.Enter(DiskStep::Write, name_); code != 0) return code;
    const long long room = disk_.Room(size);
    if (room < 0) {
      const int code = file_->Write(data, size);
      if (code == 0) Wrote(size);
      return code;
    }
    // Only what the inner file took is counted, and nothing is when no room is left. The answer is
    // kDiskFull even when a part went out.
    if (room > 0 && file_->Write(data, static_cast<std::size_t>(room)) == 0) Wrote(static_cast<std::size_t>(room));
    return kDiskFull;
  }
  int Sync() override {
    if (const int code = disk_.Enter(DiskStep::Sync, name_); code != 0) return code;
    const int code = file_->Sync();
    // After a failed sync the older count stands, so a crash then loses the bytes written since
    // the last good one.
    if (code == 0 && written_) written_->synced = written_->written.load();
    return code;
  }
  // Not a step: it is neither recorded nor failed, and `synced` stays as it is, since a started
  // writeback does not say that the bytes have arrived.
  void StartWriteback() override { file_->StartWriteback(); }
  int Size(long long& size) override {
    size = 0;
    if (const int code = disk_.Enter(DiskStep::Size, name_); code != 0) return code;
    return file_->Size(size);
  }
  int SetPermissions(unsigned permissions) override { return file_->SetPermissions(permissions); }
  // A look at the open file, seen as one of its size.
  int Identity(FileIdentity& identity) override {
    identity = FileIdentity{};
    if (const int code = disk_.Enter(DiskStep::Size, name_); code != 0) return code;
    return file_->Identity(identity);
  }
  int Rewind() override {
    if (const int code = disk_.Enter(DiskStep::Rewind, name_); code != 0) return code;
    return file_->Rewind();
  }
  int GiveName() override {
    if (const int code = disk_.Enter(DiskStep::GiveName, name_); code != 0) return code;
    // The path exists only after this call, so the descriptor is opened behind it. `name_` is the
    // target that CreateUnnamed was given.
    const int code = file_->GiveName();
    // Named, it can be cut back after a crash as any file.
    if (code == 0 && written_ && written_->fd < 0) written_->fd = disk_.OpenForCutting(name_);
    return code;
  }
  int Close() override {
    // A failed close still closes, as a real one does.
    const int code = disk_.Enter(DiskStep::Close, name_);
    const int closed = file_->Close();
    return code != 0 ? code : closed;
  }
  int CloseAndUnlock() override {
    const int code = disk_.Enter(DiskStep::Close, name_);
    const int closed = file_->CloseAndUnlock();
    return code != 0 ? code : closed;
  }

 private:
  void Wrote(std::size_t size) {
    if (written_) written_->written += static_cast<long long>(size);
  }

  FaultyDisk& disk_;
  std::string name_;
  std::unique_ptr<DiskFile> file_;
  std::shared_ptr<FaultyDisk::Written> written_;  // null for a file opened for reading
};

}  // namespace

FaultyDisk::~FaultyDisk() = default;

void FaultyDisk::CrashAtStep(std::size_t number) { crashStep_ = number; }

void FaultyDisk::ForgetUnsynced() {
  // In the order of opening: a file emptied again later ends as its last
  // opening left it.
  const std::lock_guard lock(enterMutex_);
  for (const auto& file : written_) {
    // Say a file got 100 bytes, synced, and was then opened again, emptied and given 40 that were
    // not: the first record sets it to 100 bytes, padded with zeros, and the second to 0. In the
    // other order it would end with 100 bytes.
    if (file->fd >= 0) ftruncate(file->fd, file->synced);
  }
}

void FaultyDisk::FailStep(std::size_t number, int code) {
  failStep_ = number;
  failCode_ = code;
}

void FaultyDisk::FailWhen(Rule rule) { rule_ = std::move(rule); }

void FaultyDisk::FillAfter(std::size_t bytes) {
  limited_ = true;
  room_ = bytes;
}

// A number the run never reached gives just "step 9". It reads `steps_` without the lock, so ask
// once the run's threads are done.
std::string FaultyDisk::Describe(std::size_t number) const {
  std::string text = "step " + std::to_string(number);
  if (number >= 1 && number <= steps_.size()) {
    const Step& step = steps_[number - 1];
    text += " (";
    text += DiskStepName(step.step);
    text += " " + step.name + ")";
  }
  return text;
}

int FaultyDisk::Enter(DiskStep step, std::string_view name) {
  // An open file may be read at two places at once, from two threads.
  const std::lock_guard lock(enterMutex_);
  // Recorded before anything is decided, so that the count is this step's own number and a failed
  // step is in the list. The numbers begin at 1, hence a crashStep_ or failStep_ of 0 matches
  // none.
  steps_.push_back({step, std::string(name)});
  if (steps_.size() == crashStep_) crashed_ = true;
  if (crashed_) return kDiskFull;
  if (steps_.size() == failStep_) return failCode_;
  // Called with the lock held, so a rule must not take a step on this disk: it would wait for
  // itself.
  if (rule_) return rule_(step, std::string(name));
  return 0;
}

// Takes the bytes off the room as it answers, for all files together. With room for 10, a write of
// 6 gives -1 and leaves 4; one of 8 then gives 4 and leaves 0.
long long FaultyDisk::Room(std::size_t size) {
  const std::lock_guard lock(enterMutex_);
  if (!limited_) return -1;
  if (size <= room_) {
    room_ -= size;
    return -1;
  }
  return static_cast<long long>(std::exchange(room_, 0));
}

int FaultyDisk::Opened(int code, std::string_view name, std::unique_ptr<DiskFile>& file, bool writing) {
  if (code != 0) return code;
  std::shared_ptr<Written> written;
  if (writing) {
    written = std::make_shared<Written>();
    // Opened by path now, as a later rename would take the name away; the descriptor follows the
    // file. This goes past Enter and so adds no step.
    written->fd = OpenForCutting(name);
    const std::lock_guard lock(enterMutex_);
    written_.push_back(written);
  }
  file = std::make_unique<FaultyFile>(*this, std::string(name), std::move(file), std::move(written));
  return code;
}

int FaultyDisk::OpenRead(std::string_view name, std::unique_ptr<DiskFile>& file) {
  if (const int code = Enter(DiskStep::OpenRead, name); code != 0) return code;
  return Opened(DiskWrapper::OpenRead(name, file), name, file);
}

int FaultyDisk::OpenWrite(std::string_view name, std::unique_ptr<DiskFile>& file) {
  if (const int code = Enter(DiskStep::OpenWrite, name); code != 0) return code;
  return Opened(DiskWrapper::OpenWrite(name, file), name, file, true);
}

int FaultyDisk::CreateNew(std::string_view name, unsigned permissions, std::unique_ptr<DiskFile>& file) {
  if (const int code = Enter(DiskStep::CreateNew, name); code != 0) return code;
  return Opened(DiskWrapper::CreateNew(name, permissions, file), name, file, true);
}

int FaultyDisk::OpenForCutting(std::string_view name) {
  auto* real = dynamic_cast<RealDisk*>(&this->target());
  return OpenPathForCutting(real != nullptr ? real->NativePath(name) : std::string(name));
}

int FaultyDisk::CreateUnnamed(std::string_view target, std::unique_ptr<DiskFile>& file, unsigned permissions) {
  if (const int code = Enter(DiskStep::CreateUnnamed, target); code != 0) return code;
  // Opened is not used here: it would open the file that may already stand under `target`, and a
  // crash would then cut that one back.
  const int code = DiskWrapper::CreateUnnamed(target, file, permissions);
  if (code != 0) return code;
  // Nothing to cut back until it has a name.
  auto written = std::make_shared<Written>();
  {
    const std::lock_guard lock(enterMutex_);
    written_.push_back(written);
  }
  file = std::make_unique<FaultyFile>(*this, std::string(target), std::move(file), std::move(written));
  return 0;
}

int FaultyDisk::Replace(std::string_view source, std::string_view target) {
  // Recorded under the target, as Copy is, while Move goes under its source; a rule that looks at
  // names has to allow for that.
  if (const int code = Enter(DiskStep::Replace, target); code != 0) return code;
  return DiskWrapper::Replace(source, target);
}

int FaultyDisk::ReplaceIfSame(std::string_view source, std::string_view target, const FileIdentity& read) {
  if (const int code = Enter(DiskStep::Replace, target); code != 0) return code;
  return DiskWrapper::ReplaceIfSame(source, target, read);
}

int FaultyDisk::SyncFolder(std::string_view folder) {
  if (const int code = Enter(DiskStep::SyncFolder, folder); code != 0) return code;
  return DiskWrapper::SyncFolder(folder);
}

int FaultyDisk::Delete(std::string_view name) {
  if (const int code = Enter(DiskStep::Delete, name); code != 0) return code;
  return DiskWrapper::Delete(name);
}

int FaultyDisk::Copy(std::string_view source, std::string_view target) {
  if (const int code = Enter(DiskStep::Copy, target); code != 0) return code;
  // Made of this disk's own steps, so that each of them may fail in turn.
  return Disk::Copy(source, target);
}

int FaultyDisk::Move(std::string_view source, std::string_view target) {
  if (const int code = Enter(DiskStep::Move, source); code != 0) return code;
  return DiskWrapper::Move(source, target);
}

int FaultyDisk::MakeFolder(std::string_view name) {
  if (const int code = Enter(DiskStep::MakeFolder, name); code != 0) return code;
  return DiskWrapper::MakeFolder(name);
}

int FaultyDisk::RemoveFolder(std::string_view name) {
  if (const int code = Enter(DiskStep::RemoveFolder, name); code != 0) return code;
  return DiskWrapper::RemoveFolder(name);
}

int FaultyDisk::List(std::string_view folder, std::string_view mask, std::vector<std::string>& names) {
  names.clear();
  if (const int code = Enter(DiskStep::List, folder); code != 0) return code;
  return DiskWrapper::List(folder, mask, names);
}

int FaultyDisk::Status(std::string_view name, FileStatus& status) {
  if (const int code = Enter(DiskStep::Status, name); code != 0) return code;
  return DiskWrapper::Status(name, status);
}

int FaultyDisk::SyncAll(std::string_view folder) {
  if (const int code = Enter(DiskStep::SyncAll, folder); code != 0) return code;
  const int code = DiskWrapper::SyncAll(folder);
  // The tests' files all live on the one file system of their folder.
  if (code == 0) {
    const std::lock_guard lock(enterMutex_);
    for (const auto& file : written_) file->synced = file->written.load();
  }
  return code;
}

namespace {

// The steps of a run on a disk that fails none, in a folder of its own.
std::size_t CountSteps(const std::function<void()>& prepare, const std::function<void(Disk&)>& run) {
  TempFolder folder;
  prepare();
  FaultyDisk disk;
  run(disk);
  return disk.steps().size();
}

}  // namespace

std::size_t SweepFailingSteps(const std::function<void()>& prepare, const std::function<void(Disk&)>& run,
                              const std::function<void(const FaultyRun&)>& check) {
  const std::size_t count = CountSteps(prepare, run);
  for (std::size_t failing = 1; failing <= count; ++failing) {
    TempFolder folder;
    prepare();
    FaultyDisk disk;
    disk.FailStep(failing, kDiskFull);
    FaultyRun result;
    result.code = CodeOf([&] { run(disk); });
    // A run may take fewer steps than the counted one; then the fault never came, and `step` and
    // `name` keep their defaults.
    if (failing <= disk.steps().size()) {
      result.step = disk.steps()[failing - 1].step;
      result.name = disk.steps()[failing - 1].name;
    }
    result.context = "when " + disk.Describe(failing) + " fails";
    check(result);
  }
  return count;
}

std::size_t SweepCrashes(const std::function<void()>& prepare, const std::function<void(Disk&)>& run,
                         const std::function<void(const FaultyRun&)>& check) {
  const std::size_t count = CountSteps(prepare, run);
  // Crash number count + 1 comes after the last step: the run ended, the
  // power goes before the system wrote what it held back.
  for (std::size_t crash = 1; crash <= count + 1; ++crash) {
    TempFolder folder;
    prepare();
    FaultyRun result;
    {
      FaultyDisk disk;
      disk.CrashAtStep(crash);
      result.code = CodeOf([&] { run(disk); });
      // Needs the disk still alive, as it holds the descriptors, and the run over, or later writes
      // would undo the cut.
      disk.ForgetUnsynced();
      // With 5 steps, crash 6 gives step 5, the last. A run without steps gives 0 and names none.
      const std::size_t at = std::min(crash, disk.steps().size());
      if (at >= 1) {
        result.step = disk.steps()[at - 1].step;
        result.name = disk.steps()[at - 1].name;
      }
      result.context = crash <= count ? "when the machine crashes at " + disk.Describe(crash)
                                      : "when the machine crashes after the run";
    }  // the crashed run is gone, and with it its open files and locks
    check(result);
  }
  return count;
}

void SweepFillingDisk(const std::vector<std::size_t>& rooms, const std::function<void()>& prepare,
                      const std::function<void(Disk&)>& run, const std::function<void(const FaultyRun&)>& check) {
  for (const std::size_t room : rooms) {
    TempFolder folder;
    prepare();
    FaultyDisk disk;
    disk.FillAfter(room);
    FaultyRun result;
    result.code = CodeOf([&] { run(disk); });
    result.context = "with room for " + std::to_string(room) + " bytes";
    check(result);
  }
}

KilledRun RunKilledAt(std::size_t kill, const std::function<void(Disk&)>& run) {
  KilledRun result;
  int pipe[2];
  if (::pipe(pipe) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    ::close(pipe[0]);
    std::size_t seen = 0;
    FaultyDisk disk;
    disk.FailWhen([&](DiskStep, const std::string&) {
      // Enter calls the rule before the step is done, so the child dies with the steps before it
      // finished and this one untouched.
      if (++seen == kill) ::kill(getpid(), SIGKILL);
      return 0;
    });
    try {
      run(disk);
    } catch (...) {
    }
    const std::size_t count = disk.steps().size();
    [[maybe_unused]] const auto written = ::write(pipe[1], &count, sizeof count);
    // Leaves without the exit handlers and stream buffers inherited from the parent, which would
    // otherwise run or be written twice.
    _exit(0);
  }
  ::close(pipe[1]);
  // A killed child has sent nothing, and its end of the pipe closes with it, so the read gives 0
  // bytes. That needs the parent's own write end closed first, or the read would wait for ever.
  if (::read(pipe[0], &result.steps, sizeof result.steps) != sizeof result.steps) result.steps = 0;
  ::close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return result;
}

}  // namespace common::testing
