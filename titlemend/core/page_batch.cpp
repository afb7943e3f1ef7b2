#include "page_batch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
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
  // Set by the syncer, under its mutex.
  bool synced = false;
  std::exception_ptr failed;
};

// Brings work files onto the disk on helper threads, each file by itself:
// the syncs of several files overlap, and none waits for other programs'
// data as a sync of the whole file system would. The files are let go in
// groups (BatchLimits::syncTogether), so that their syncs overlap.
class PageBatch::Syncer {
 public:
  Syncer(std::size_t threads, std::size_t together) : most_(threads), together_(std::max<std::size_t>(together, 1)) {}
  ~Syncer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      asleep_ = 0;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Syncs the work file of `page` once as many wait as go together, or once
  // the run waits for it (Wait).
  void Push(Page& page) {
    std::unique_lock lock(mutex_);
    // A thread for each file waiting, up to the most: the waiting files
    // will go at once.
    if (threads_.size() < most_ && idle_ <= queue_.size()) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // No thread to be had: the threads there are do it, or this one.
      }
    }
    if (threads_.empty()) {
      lock.unlock();
      Sync(page);
      return;
    }
    queue_.push_back(&page);
    if (queue_.size() >= together_) Release(lock);
  }

  // Whether the work file of `page` is synced (or failed).
  bool Synced(const Page& page) {
    std::lock_guard lock(mutex_);
    return page.synced;
  }

  // Waits until the work file of `page` is synced (or failed).
  void Wait(Page& page) {
    std::unique_lock lock(mutex_);
    // The file may be among those held for more to come: none will come.
    if (!page.synced) Release(lock);
    done_.wait(lock, [&page] { return page.synced; });
  }

 private:
  // Lets the threads take every file waiting now.
  void Release(std::unique_lock<std::mutex>& lock) {
    if (released_ == queue_.size()) return;
    released_ = queue_.size();
    asleep_ = 0;
    lock.unlock();
    wake_.notify_all();
    lock.lock();
  }

  void Sync(Page& page) {
    std::exception_ptr failed;
    try {
      page.work->Finish();
    } catch (...) {
      failed = std::current_exception();
    }
    std::lock_guard lock(mutex_);
    Done(page, failed);
  }

  // Under the mutex.
  void Done(Page& page, std::exception_ptr failed) {
    page.failed = std::move(failed);
    page.synced = true;
    done_.notify_all();
  }

  void Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const auto due = [this] { return stopping_ || released_ > 0 || !started_.empty(); };
      if (!due()) {
        ++asleep_;
        wake_.wait(lock, due);
      }
      --idle_;
      // The files let go are first each started on its way to the disk,
      // which takes little time, and synced only then: so the writes of all
      // of them reach the device before their syncs ask it to empty its
      // cache, and their syncs ask together.
      if (!queue_.empty() && (released_ > 0 || stopping_)) {
        Page* page = queue_.front();
        queue_.pop_front();
        if (released_ > 0) --released_;
        lock.unlock();
        std::exception_ptr failed;
        try {
          page->work->StartWriteback();
        } catch (...) {
          failed = std::current_exception();
        }
        lock.lock();
        if (failed) {
          Done(*page, failed);
          continue;
        }
        started_.push_back(page);
        // A thread asleep takes its sync; one already woken (all are, when
        // files are let go) comes to it without being called.
        if (asleep_ > 0) {
          --asleep_;
          wake_.notify_one();
        }
        continue;
      }
      if (started_.empty()) return;  // stopping, and nothing left
      Page* page = started_.front();
      started_.pop_front();
      lock.unlock();
      Sync(*page);
      lock.lock();
    }
  }

  std::size_t most_;
  std::size_t together_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Page*> queue_;    // not yet started
  std::deque<Page*> started_;  // started on their way, to be synced
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  // Threads that went to sleep and were not called since: a thread woken
  // otherwise finds the work without being called (too many here only calls
  // one in vain).
  std::size_t asleep_ = 0;
  std::size_t released_ = 0;  // files at the queue's front the threads may take
  bool stopping_ = false;
};

PageBatch::PageBatch(common::Disk& disk, BatchLimits limits)
    : disk_(disk), limits_(limits), syncer_(std::make_unique<Syncer>(limits.syncThreads, limits.syncTogether)) {}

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
