#include "thumbnails.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "common/short_string.h"
#include "page_head.h"

namespace albumsmith {

namespace {

// Pictures read and not yet written: at most this many per thread, and at
// most this many bytes of picture files (unless it is a single picture).
constexpr std::size_t kPicturesPerThread = 2;
constexpr long long kBytesInFlight = 64LL << 20;
constexpr unsigned kMostThreads = 8;

bool EndsWithIgnoringCase(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? c + 32 : c) == lower; });
}

// The whole file, through the disk.
std::string ReadWhole(common::Disk& disk, const std::string& name, long long size) {
  std::unique_ptr<common::DiskFile> file;
  common::Checked(disk.OpenRead(name, file));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::max(size, 0LL)));
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    common::Checked(file->Read(buffer, sizeof buffer, got));
    if (got == 0) break;
    bytes.append(buffer, got);
    if (static_cast<long long>(bytes.size()) > kLargestPicture) break;
  }
  common::Checked(file->Close());
  return bytes;
}

// The worker threads: each takes a picture, makes its thumbnail and leaves
// the result in the picture's slot.
class ThumbnailWorkers {
 public:
  struct Job {
    std::string picture;           // the file's bytes; freed once decoded
    ThumbnailFormat format = ThumbnailFormat::Jpeg;
    std::optional<bool> made;      // set when done
    std::string thumbnail;
  };

  ThumbnailWorkers(const ThumbnailMaker& maker, unsigned threads) : maker_(maker) {
    for (unsigned k = 0; k < threads; ++k) threads_.emplace_back([this] { Work(); });
  }
  ~ThumbnailWorkers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ThumbnailWorkers(const ThumbnailWorkers&) = delete;
  ThumbnailWorkers& operator=(const ThumbnailWorkers&) = delete;

  void Add(Job* job) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(job);
    }
    wake_.notify_one();
  }

  // Waits until `job` is done.
  void Wait(const Job* job) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [job] { return job->made.has_value(); });
  }

 private:
  void Work() {
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        job = queue_.front();
        queue_.pop_front();
      }
      std::string thumbnail;
      bool made = false;
      try {
        made = maker_.Make(job->picture, job->format, kThumbnailWidth, thumbnail);
      } catch (...) {
        made = false;  // out of memory, or the decoder gave up: no thumbnail
      }
      {
        std::lock_guard lock(mutex_);
        // Swapped out, not assigned: an assignment may keep the buffer.
        std::string().swap(job->picture);
        job->thumbnail = std::move(thumbnail);
        job->made = made && !job->thumbnail.empty();
      }
      done_.notify_all();
    }
  }

  const ThumbnailMaker& maker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A picture that lacks its thumbnail.
struct Missing {
  std::size_t k;
  std::string thumbPath;
};

// The names in `thumbs`, upper-cased and in order (a thumbnail's name is
// looked up without regard to case): one listing of the folder instead of a
// look at each picture's thumbnail, which on a large album cost more than
// writing its pages. The listing comes in the order of the upper-cased
// names already, after "." and "..". No folder: no thumbnails.
std::vector<std::string> ExistingThumbnails(common::Disk& disk) {
  std::vector<std::string> names;
  const int code = disk.List(kThumbFolder, "*", names);
  if (code == common::kFileNotFound || code == common::kPathNotFound) return {};
  common::Checked(code, kThumbFolder);
  std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
  for (std::string& name : names) name = common::UpCase(name);
  return names;
}

bool Exists(common::Disk& disk, const std::string& name) {
  common::FileStatus status;
  const int code = disk.Status(name, status);
  if (code == common::kFileNotFound || code == common::kPathNotFound) return false;
  common::Checked(code);
  return true;
}

}  // namespace

ThumbnailFormat ThumbnailFormatFor(std::string_view thumbName) {
  if (EndsWithIgnoringCase(thumbName, ".png")) return ThumbnailFormat::Png;
  if (EndsWithIgnoringCase(thumbName, ".bmp")) return ThumbnailFormat::Bmp;
  return ThumbnailFormat::Jpeg;
}

std::vector<std::string> MakeMissingThumbnails(const PictureCatalogue& catalogue, const ThumbnailMaker& maker,
                                               common::Disk& disk, const Progress& progress,
                                               unsigned threads) {
  // Which thumbnails are missing; a name that two pictures share (cat.gif and
  // cat.jpg) is made once, from the first.
  std::vector<Missing> missing;
  std::unordered_set<std::string> taken;  // of the missing ones
  const std::vector<std::string> existing = ExistingThumbnails(disk);
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
    const std::string& thumb = catalogue.ThumbName(k);
    if (std::binary_search(existing.begin(), existing.end(), common::UpCase(thumb))) continue;
    if (!taken.insert(thumb).second) continue;
    missing.push_back({k, common::JoinName(kThumbFolder, thumb)});
  }
  std::vector<std::string> without;
  if (progress) progress(0, missing.size());
  if (missing.empty()) return without;
  maker.Prepare();

  const int made = disk.MakeFolder(kThumbFolder);
  if (made != common::kAlreadyExists) common::Checked(made);

  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min({threads, kMostThreads, static_cast<unsigned>(missing.size())});
  std::vector<ThumbnailWorkers::Job> jobs(missing.size());
  std::vector<long long> sizes(missing.size(), 0);  // of the pictures read
  const std::size_t mostPictures = kPicturesPerThread * threads;
  long long bytesInFlight = 0;
  ThumbnailWorkers workers(maker, threads);

  // Reads and writes happen here, in catalogue order, so that the disk sees
  // the same steps whatever the threads do; the threads only decode and
  // encode.
  std::size_t next = 0;
  for (std::size_t k = 0; k < missing.size(); ++k) {
    while (next < missing.size() && next - k < mostPictures && (next == k || bytesInFlight < kBytesInFlight)) {
      ThumbnailWorkers::Job& job = jobs[next];
      const std::string picture = common::JoinName("images", catalogue.PictureName(missing[next].k));
      common::FileStatus status;
      const int code = disk.Status(picture, status);
      if (code == common::kFileNotFound || code == common::kPathNotFound ||
          (code == 0 && (status.kind != common::FileStatus::Kind::File || status.size > kLargestPicture))) {
        job.made = false;  // gone since the listing, a folder, a device or too large
      } else {
        common::Checked(code);
        job.picture = ReadWhole(disk, picture, status.size);
        job.format = ThumbnailFormatFor(missing[next].thumbPath);
        sizes[next] = static_cast<long long>(job.picture.size());
        bytesInFlight += sizes[next];
        workers.Add(&job);
      }
      ++next;
    }
    ThumbnailWorkers::Job& job = jobs[k];
    workers.Wait(&job);
    if (*job.made) {
      // Made by someone else meanwhile (before the look, or before it took
      // its name): theirs stays, without an error.
      if (!Exists(disk, missing[k].thumbPath)) {
        try {
          common::ReplacementFile thumbnail(disk, missing[k].thumbPath, kWorkStem, kPageDurability);
          thumbnail.Out().Write(job.thumbnail);
          thumbnail.Commit();
        } catch (const common::IoError& error) {
          if (error.code() != common::kAlreadyExists) throw;
        }
      }
    } else {
      without.push_back(catalogue.PictureName(missing[k].k));
    }
    std::string().swap(job.thumbnail);
    bytesInFlight -= sizes[k];
    if (progress) progress(k + 1, missing.size());
  }
  return without;
}

}  // namespace albumsmith
