#include "page_batch.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "common/io_error.h"
#include "common/paths.h"
#include "common/replacement_file.h"
#include "common/text_file.h"
#include "fix_page_title.h"

namespace titlemend {

namespace {

constexpr std::size_t kReadBlock = std::size_t{1} << 16;
// Reads of a page that changed while it was read, or since.
constexpr int kMostReads = 8;

// Copies the first `size` bytes of the open page `file` into `out`.
void CopyStart(common::DiskFile& file, std::string_view name, long long size, common::CheckedTextFile& out,
               std::string& block) {
  for (long long at = 0; at < size;) {
    std::size_t got = 0;
    const std::size_t want = static_cast<std::size_t>(std::min<long long>(size - at, static_cast<long long>(block.size())));
    common::Checked(file.ReadAt(at, block.data(), want, got), name);
    if (got == 0) common::Checked(common::kReadBeyondEnd, name);  // the page grew shorter under us
    out.Write(std::string_view(block.data(), got));
    at += static_cast<long long>(got);
  }
}

}  // namespace

struct PageBatch::Page {
  std::string name;  // gives the title
  std::string path;  // where it is read and replaced
  common::FileIdentity read;
  bool known = false;  // `read` is known
  std::unique_ptr<common::ReplacementFile> work;
  std::size_t bytes = 0;
  std::size_t seq = 0;  // its place in the syncer's order (Syncer::Push)
  // Set by the thread that syncs it, before it marks the page done.
  std::exception_ptr failed;
};

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t) &&
              std::atomic<std::uint32_t>::is_always_lock_free);

// Sleeps while `word` holds `seen` (or until woken without cause); the
// caller looks again, in a loop. What the threads tell each other goes
// through the atomics themselves: this only sleeps. A futex of the word's
// own, not a condition variable, since a thread woken from one takes its
// mutex back marked as wanted, and so costs a call more at each wake-up.
void SleepWhile(std::atomic<std::uint32_t>& word, std::uint32_t seen) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void WakeAll(std::atomic<std::uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace

// Brings work files onto the disk on helper threads, each file by itself:
// the syncs of several files overlap, and none waits for other programs'
// data as a sync of the whole file system would. The files are let go in
// groups (BatchLimits::syncTogether), so that their syncs overlap.
//
// The files wait in a ring, in the order they came. The thread that adds
// them lets a group go by moving one mark and waking every sleeping helper
// with one call; the helpers take files by moving marks of their own, with
// no lock: each first starts files on their way to the disk while any let
// go is not yet started, and only then syncs one. So the writes of a group
// reach the device before their syncs ask it to empty its cache, and their
// syncs ask together; and a group costs the helpers one sleep each, where a
// lock taken by all of them at once made them wait for each other many
// times a file.
//
// Thread safety: Push, Synced and Wait are called by one thread, the adding
// one (the run's), which alone writes pushed_, threads_ and a slot's page
// and seq. Invariants:
// - nextSync_ <= nextStart_ <= released_ <= pushed_; each only grows.
// - File number s stands in slots_[s % size_]; its place is not given to
//   file s + size_ until its state is kDone.
// - A slot's page and seq are written before released_ passes the slot (a
//   release store), and a helper reads them only after it took the number
//   below released_ (an acquire load), so it sees them whole.
// - A slot's state, kWaited aside, goes kHeld, kStarted, kDone, each once:
//   kStarted by the thread that took the file to start it, kDone by the one
//   that took it to sync it (or by the first, where the start failed), and
//   after the page's `failed`, so whoever sees kDone sees the outcome.
// - A helper sleeps only on a value of signal_ read before it last looked
//   for work, and Signal moves signal_ before it looks for sleepers, so a
//   file let go is never left with every helper asleep.
class PageBatch::Syncer {
 public:
  Syncer(std::size_t threads, std::size_t together, std::size_t room)
      : most_(threads), together_(std::max<std::size_t>(together, 1)),
        size_(std::max<std::size_t>(room, 1)), slots_(std::make_unique<Slot[]>(size_)) {}
  ~Syncer() {
    Release();
    stopping_.store(true, std::memory_order_release);
    Signal();
    for (std::thread& thread : threads_) thread.join();
  }

  // Syncs the work file of `page` once as many wait as go together, or once
  // the run waits for it (Wait).
  void Push(Page& page) {
    Slot& slot = slots_[pushed_ % size_];
    // A place still taken (more files waiting than the ring holds) is
    // waited for.
    if (const std::uint32_t state = slot.state.load(std::memory_order_acquire) & ~kWaited;
        state != kFree && state != kDone) {
      Release();
      WaitFor(slot, kDone);
    }
    page.seq = pushed_;
    slot.page = &page;
    slot.seq = pushed_;
    slot.state.store(kHeld, std::memory_order_relaxed);  // published by the release of `released_`
    ++pushed_;
    if (most_ == 0) {
      // No helper threads: each synced at once, on this thread.
      Release();
      RunAll();
      return;
    }
    if (pushed_ - released_.load(std::memory_order_relaxed) >= together_) Release();
  }

  // Whether the work file of `page` is synced (or failed).
  bool Synced(const Page& page) {
    const Slot& slot = slots_[page.seq % size_];
    return slot.seq != page.seq || (slot.state.load(std::memory_order_acquire) & ~kWaited) == kDone;
  }

  // Waits until the work file of `page` is synced (or failed).
  void Wait(Page& page) {
    Slot& slot = slots_[page.seq % size_];
    if (slot.seq != page.seq) return;  // done, and its place taken since
    // The file may be among those held for more to come: none will come.
    if (page.seq >= released_.load(std::memory_order_relaxed)) Release();
    WaitFor(slot, kDone);
  }

 private:
  // A place's states, in the order it goes through them; kWaited is added
  // by a thread that sleeps until the next one.
  static constexpr std::uint32_t kFree = 0, kHeld = 1, kStarted = 2, kDone = 3, kWaited = 0x100;

  struct Slot {
    Page* page = nullptr;  // written by the adding thread, before the file is let go
    std::size_t seq = 0;   // read and written by the adding thread alone
    std::atomic<std::uint32_t> state{kFree};
  };

  // Lets the threads take every file added so far.
  void Release() {
    if (released_.load(std::memory_order_relaxed) == pushed_) return;
    released_.store(pushed_, std::memory_order_release);
    if (most_ == 0) return;
    // A thread for each file let go that no sleeping thread takes, up to
    // the most.
    const std::size_t untaken = pushed_ - nextStart_.load(std::memory_order_relaxed);
    std::size_t asleep = sleepers_.load(std::memory_order_relaxed);
    while (threads_.size() < most_ && asleep < untaken) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // no thread to be had: the threads there are do it
      }
      ++asleep;
    }
    if (threads_.empty()) {
      RunAll();  // nor any thread at all: this one does it
      return;
    }
    Signal();
  }

  // Wakes the sleeping threads to look for work.
  void Signal() {
    signal_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) > 0) WakeAll(signal_);
  }

  // Takes the next file from `next` whose number is below `bound`.
  static bool Take(std::atomic<std::size_t>& next, const std::atomic<std::size_t>& bound, std::size_t& seq) {
    std::size_t at = next.load(std::memory_order_relaxed);
    for (;;) {
      if (at >= bound.load(std::memory_order_acquire)) return false;
      if (next.compare_exchange_weak(at, at + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
        seq = at;
        return true;
      }
    }
  }

  // Sets the state of `slot`, waking whoever waits for it.
  static void Mark(Slot& slot, std::uint32_t state) {
    if ((slot.state.exchange(state, std::memory_order_acq_rel) & kWaited) != 0) WakeAll(slot.state);
  }

  // Waits until `slot` is at least in the state `want`.
  static void WaitFor(Slot& slot, std::uint32_t want) {
    std::uint32_t now = slot.state.load(std::memory_order_acquire);
    while ((now & ~kWaited) < want) {
      if ((now & kWaited) == 0 &&
          !slot.state.compare_exchange_weak(now, now | kWaited, std::memory_order_acquire)) {
        continue;  // changed meanwhile: `now` holds its new state
      }
      SleepWhile(slot.state, now | kWaited);
      now = slot.state.load(std::memory_order_acquire);
    }
  }

  // Does one step of the work let go: starts a file on its way to the disk
  // while any is not yet started, or else syncs one that is. False when
  // there is nothing to take.
  bool RunOne() {
    std::size_t seq = 0;
    if (Take(nextStart_, released_, seq)) {
      Slot& slot = slots_[seq % size_];
      Page& page = *slot.page;
      try {
        page.work->StartWriteback();
      } catch (...) {
        page.failed = std::current_exception();
        Mark(slot, kDone);
        return true;
      }
      Mark(slot, kStarted);
      return true;
    }
    // Only files already taken to be started: their starts come soon.
    if (!Take(nextSync_, nextStart_, seq)) return false;
    Slot& slot = slots_[seq % size_];
    WaitFor(slot, kStarted);
    if ((slot.state.load(std::memory_order_acquire) & ~kWaited) == kDone) return true;  // its start failed
    Page& page = *slot.page;
    try {
      page.work->Finish();
    } catch (...) {
      page.failed = std::current_exception();
    }
    Mark(slot, kDone);
    return true;
  }

  void RunAll() {
    while (RunOne()) {
    }
  }

  void Work() {
    for (;;) {
      const std::uint32_t seen = signal_.load(std::memory_order_acquire);
      if (RunOne()) continue;
      if (stopping_.load(std::memory_order_acquire)) return;
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      if (signal_.load(std::memory_order_seq_cst) == seen) SleepWhile(signal_, seen);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  const std::size_t most_;
  const std::size_t together_;
  const std::size_t size_;
  std::unique_ptr<Slot[]> slots_;
  std::size_t pushed_ = 0;                 // files added (the adding thread's own)
  std::atomic<std::size_t> released_{0};   // files let go: those numbered below it
  std::atomic<std::size_t> nextStart_{0};  // the next file to start
  std::atomic<std::size_t> nextSync_{0};   // the next file to sync
  std::atomic<std::uint32_t> signal_{0};   // moved to wake the threads
  std::atomic<std::size_t> sleepers_{0};   // threads asleep, or about to be
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> threads_;  // the adding thread's own
};

PageBatch::PageBatch(common::Disk& disk, BatchLimits limits)
    : disk_(disk),
      limits_(limits),
      // Room for every file the batch lets wait, and a group more.
      syncer_(std::make_unique<Syncer>(limits.syncThreads, limits.syncTogether,
                                       limits.pages + limits.syncTogether + 2)) {}

PageBatch::~PageBatch() { Discard(); }

void PageBatch::Discard() {
  // A work file still being synced is deleted only once its thread is done.
  for (const auto& page : pending_) syncer_->Wait(*page);
  pending_.clear();
  pendingBytes_ = 0;
}

bool PageBatch::Write(Page& page) {
  for (int read = 1;; ++read) {
    // The page is read a block at a time and its new text made as it comes;
    // until the first change, the new text is the page's own bytes, so the
    // work file is made only then and starts with a copy of those bytes. The
    // file as it stood is taken before and after the read: the same, so that
    // no write in the middle went unseen.
    std::unique_ptr<common::DiskFile> file;
    common::Checked(disk_.OpenRead(page.path, file), page.path);
    common::FileIdentity before;
    const int look = file->Identity(before);
    page.known = look != common::kNotSupported;
    if (page.known) common::Checked(look, page.path);
    TitleFixer fixer(BaseName(page.name));
    std::unique_ptr<common::ReplacementFile> work;
    long long unchanged = 0;  // bytes of new text so far, all the page's own
    std::size_t written = 0;
    block_.resize(kReadBlock);
    long long taken = 0;  // bytes of the page read
    for (bool more = true; more;) {
      std::size_t got = 0;
      // Once as many bytes are read as the page had, its end is there: a
      // page that grew meanwhile shows in the look after, and is read again.
      if (!page.known || taken < before.size) {
        common::Checked(file->Read(block_.data(), block_.size(), got), page.path);
        taken += static_cast<long long>(got);
      }
      text_.clear();
      if (got > 0) {
        fixer.Feed(std::string_view(block_.data(), got), text_);
      } else {
        fixer.Finish(text_);
        more = false;
      }
      if (!work && fixer.changed()) {
        work = std::make_unique<common::ReplacementFile>(disk_, page.path, kWorkStem,
                                                         common::ReplacementFile::Durability::SyncedUnnamed);
        // A page that is a link has its work file beside the file it points at.
        std::string_view workFolder, workName, pageFolder, pageName;
        common::SplitFolder(work->WorkName(), workFolder, workName);
        common::SplitFolder(page.path, pageFolder, pageName);
        if (workFolder != pageFolder) {
          made_.emplace(workName);
          ClearLeftovers(workFolder);
        }
        CopyStart(*file, page.path, unchanged, work->Out(), block_);
        written = static_cast<std::size_t>(unchanged);
      }
      if (work) {
        work->Out().Write(text_);
        written += text_.size();
      } else {
        unchanged += static_cast<long long>(text_.size());
      }
    }
    if (page.known) common::Checked(file->Identity(page.read), page.path);
    common::Checked(file->Close(), page.path);
    if (!page.known || page.read == before) {
      if (!work) return false;  // nothing to change: the page is not touched
      page.work = std::move(work);
      page.bytes = written;
      return true;
    }
    // Written while it was read: what was read may be half of each text.
    if (read == kMostReads) throw common::IoError(common::kSharingViolation, page.path);
  }
}

void PageBatch::ClearLeftovers(std::string_view folder) {
  if (!cleared_.emplace(folder).second) return;
  std::vector<std::string> names;
  if (disk_.List(folder, "." + std::string(kWorkStem) + "-*.tmp", names) != 0) return;
  for (const std::string& name : names) {
    // Only work files of this program's naming, and none this run made.
    if (!common::IsWorkFileName(name, kWorkStem) || made_.count(name) != 0) continue;
    const std::string path = common::JoinName(folder, name);
    common::FileStatus status;
    if (disk_.Status(path, status) == 0 && !status.link && status.kind == common::FileStatus::Kind::File) {
      disk_.Delete(path);  // one another run holds (still writing it) stays
    }
  }
}

void PageBatch::Add(std::string_view pageName, std::string_view path) {
  if (path.empty()) path = pageName;
  try {
    auto page = std::make_unique<Page>();
    page->name = pageName;
    page->path = path;
    if (Write(*page)) {
      pendingBytes_ += page->bytes;
      pending_.push_back(std::move(page));
      syncer_->Push(*pending_.back());
    }
  } catch (const common::IoError&) {
    // The pages before this one were done: they go in as far as they can.
    try {
      Commit();
    } catch (const common::IoError&) {
    }
    throw;
  }
  // Each page goes in place as soon as it and those before it are synced,
  // and the run waits for that when too much waits.
  while (!pending_.empty() && (pending_.size() > limits_.pages || pendingBytes_ > limits_.bytes ||
                               syncer_->Synced(*pending_.front()))) {
    PutFrontInPlace();
  }
}

void PageBatch::PutFrontInPlace() {
  Page& page = *pending_.front();
  syncer_->Wait(page);
  const std::size_t bytes = page.bytes;  // as counted (a page read again has others)
  try {
    if (page.failed) std::rethrow_exception(page.failed);
    if (PutInPlace(page)) ++rewritten_;
  } catch (...) {
    Discard();  // the pages after it keep their old text
    throw;
  }
  pendingBytes_ -= bytes;
  pending_.pop_front();
}

bool PageBatch::PutInPlace(Page& page) {
  for (int read = 1;; ++read) {
    if (!page.known) {
      page.work->Commit();
      break;
    }
    if (page.work->CommitIfSame(page.read)) break;
    // Saved by another program since it was read: the new text of its new
    // bytes, synced here (a rare page).
    if (read == kMostReads) throw common::IoError(common::kSharingViolation, page.path);
    page.work.reset();  // the work file of the old text goes
    if (!Write(page)) return false;  // right as it is now
    page.work->Finish();
  }
  std::string_view folder, name;
  common::SplitFolder(page.work->WorkName(), folder, name);
  folders_.emplace(folder);
  return true;
}

void PageBatch::Commit() {
  while (!pending_.empty()) PutFrontInPlace();
  // The renames onto the disk too, folder by folder.
  auto folders = std::move(folders_);
  folders_.clear();
  for (const std::string& folder : folders) common::Checked(disk_.SyncFolder(folder));
}

void FixPageTitle(std::string_view pageName, common::Disk& disk) {
  PageBatch batch(disk);
  batch.Add(pageName);
  batch.Commit();
}

}  // namespace titlemend
