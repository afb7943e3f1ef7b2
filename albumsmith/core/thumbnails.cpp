#include "thumbnails.h"


#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <unordered_set>

#include "common/io_error.h"
#include "common/processors.h"
#include "common/replacement_file.h"
#include "page_head.h"

namespace albumsmith {

namespace {

// Pictures read and not yet written: at most this many per thread (a
// thumbnail made and waiting for its turn to be written is small, so a slow
// picture leaves the other threads plenty to do), and at most this many bytes
// of picture files read and not yet decoded (unless it is a single picture).
constexpr std::size_t kPicturesPerThread = 32;
constexpr long long kBytesInFlight = 64LL << 20;

bool EndsWithIgnoringCase(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                    [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? c + 32 : c) == lower; });
}

// A picture file's bytes, in a buffer that is not cleared first (a picture
// is written over at once, and the run reads some gigabytes of them).
struct PictureBytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view View() const { return {data.get(), size}; }
};

// The whole file, through the disk, read straight into its place: as large
// as the listing said, and grown if it has grown since.
PictureBytes ReadWhole(common::Disk& disk, const std::string& name, long long size) {
  std::unique_ptr<common::DiskFile> file;
  common::Checked(disk.OpenRead(name, file), name);
  PictureBytes bytes;
  // One byte more than the size, so that the end is seen by the first read.
  std::size_t room = static_cast<std::size_t>(std::clamp(size, 0LL, kLargestPicture)) + 1;
  bytes.data.reset(new char[room]);
  for (;;) {
    if (bytes.size == room) {
      const std::size_t larger = std::min<std::size_t>(room * 2, kLargestPicture + 1);
      std::unique_ptr<char[]> grown(new char[larger]);
      std::copy(bytes.data.get(), bytes.data.get() + bytes.size, grown.get());
      bytes.data = std::move(grown);
      room = larger;
    }
    std::size_t got = 0;
    common::Checked(file->Read(bytes.data.get() + bytes.size, room - bytes.size, got), name);
    if (got == 0) break;
    bytes.size += got;
    if (static_cast<long long>(bytes.size) > kLargestPicture) break;
  }
  common::Checked(file->Close(), name);
  return bytes;
}

// The worker threads: each takes a picture, makes its thumbnail and leaves
// the result in the picture's slot.
class ThumbnailWorkers {
 public:
  struct Job {
    PictureBytes picture;          // the file's bytes; freed once decoded
    ThumbnailFormat format = ThumbnailFormat::Jpeg;
    std::optional<bool> made;      // set when done
    bool tooBig = false;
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
      undecoded_ += static_cast<long long>(job->picture.size);
    }
    wake_.notify_one();
  }

  // Waits until `job` is done (true), or until `room` (called with the bytes
  // of pictures handed out and not yet decoded) says another may be read.
  template <typename Room>
  bool Wait(const Job* job, const Room& room) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return job->made.has_value() || room(undecoded_); });
    return job->made.has_value();
  }
  long long Undecoded() {
    std::lock_guard lock(mutex_);
    return undecoded_;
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
      ThumbnailOutcome outcome = ThumbnailOutcome::Unreadable;
      try {
        outcome = maker_.MakeThumbnail(job->picture.View(), job->format, kThumbnailWidth, thumbnail);
      } catch (const std::bad_alloc&) {
        outcome = ThumbnailOutcome::TooBig;
      } catch (...) {
        outcome = ThumbnailOutcome::Unreadable;  // the decoder gave up: no thumbnail
      }
      {
        std::lock_guard lock(mutex_);
        undecoded_ -= static_cast<long long>(job->picture.size);
        job->picture = PictureBytes();
        job->thumbnail = std::move(thumbnail);
        job->made = outcome == ThumbnailOutcome::Made && !job->thumbnail.empty();
        job->tooBig = outcome == ThumbnailOutcome::TooBig;
      }
      done_.notify_all();
    }
  }

  const ThumbnailMaker& maker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job*> queue_;
  long long undecoded_ = 0;  // bytes of the pictures handed out, not yet decoded
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A picture that lacks its thumbnail.
struct Missing {
  std::size_t k;
  std::string thumbPath;
};

// The names in `thumbs`, sorted by their bytes: a thumbnail is there only
// under exactly the name the index links (a web server tells `IMG_1.JPG`
// from `img_1.jpg`). One listing of the folder instead of a look at each
// picture's thumbnail, which on a large album cost more than writing its
// pages. No folder: no thumbnails.
std::vector<std::string> ExistingThumbnails(common::Disk& disk) {
  std::vector<std::string> names;
  const int code = disk.List(kThumbFolder, "*", names);
  if (code == common::kFileNotFound || code == common::kPathNotFound) return {};
  common::Checked(code, kThumbFolder, common::IoStep::kListing);
  std::erase_if(names, [](const std::string& name) { return name == "." || name == ".."; });
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(common::Disk& disk, const std::string& name) {
  common::FileStatus status;
  const int code = disk.Status(name, status);
  if (code == common::kFileNotFound || code == common::kPathNotFound) return false;
  common::Checked(code, name);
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
                                               unsigned threads, std::vector<std::string>* tooBig) {
  // Which thumbnails are missing; a name that two pictures of a catalogue
  // share is made once, from the first.
  std::vector<Missing> missing;
  std::unordered_set<std::string> taken;  // of the missing ones
  const std::vector<std::string> existing = ExistingThumbnails(disk);
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
    const std::string& thumb = catalogue.ThumbName(k);
    if (std::binary_search(existing.begin(), existing.end(), thumb)) continue;
    if (!taken.insert(thumb).second) continue;
    // Addressed exactly: `IMG_1.JPG` is a new file beside `img_1.jpg`.
    missing.push_back({k, common::ListedName(kThumbFolder, thumb)});
  }
  std::vector<std::string> without;
  if (progress) progress(0, missing.size());
  if (missing.empty()) return without;
  maker.Prepare();

  const int made = disk.MakeFolder(kThumbFolder);
  if (made != common::kAlreadyExists) common::Checked(made, kThumbFolder, common::IoStep::kNewEntry);

  if (threads == 0) threads = common::ProcessorsAllowed();
  threads = std::min(threads, static_cast<unsigned>(missing.size()));
  std::vector<ThumbnailWorkers::Job> jobs(missing.size());
  const std::size_t mostPictures = kPicturesPerThread * threads;
  ThumbnailWorkers workers(maker, threads);
  // Whether the next picture may be read, with `undecoded` bytes of pictures
  // waiting for a thread.
  std::size_t next = 0;
  std::size_t k = 0;
  const auto room = [&](long long undecoded) {
    return next < missing.size() && next - k < mostPictures && (undecoded == 0 || undecoded < kBytesInFlight);
  };

  // Reads and writes happen here, in catalogue order, so that the disk sees
  // the same steps whatever the threads do; the threads only decode and
  // encode.
  for (; k < missing.size(); ++k) {
    ThumbnailWorkers::Job& job = jobs[k];
    for (;;) {
      // Read while there is room, then wait for this picture's thumbnail or
      // for room to read more, whichever comes first.
      while (room(workers.Undecoded())) {
        ThumbnailWorkers::Job& read = jobs[next];
        const std::string picture = common::ListedName("images", catalogue.PictureName(missing[next].k));
        common::FileStatus status;
        const int code = disk.Status(picture, status);
        if (code == common::kFileNotFound || code == common::kPathNotFound ||
            (code == 0 && (status.kind != common::FileStatus::Kind::File || status.size > kLargestPicture))) {
          read.made = false;  // gone since the listing, a folder, a device or too large
        } else {
          common::Checked(code, picture);
          read.picture = ReadWhole(disk, picture, status.size);
          read.format = ThumbnailFormatFor(missing[next].thumbPath);
          workers.Add(&read);
        }
        ++next;
      }
      if (workers.Wait(&job, room)) break;
    }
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
      if (job.tooBig && tooBig != nullptr) tooBig->push_back(without.back());
    }
    std::string().swap(job.thumbnail);
    if (progress) progress(k + 1, missing.size());
  }
  return without;
}

}  // namespace albumsmith
