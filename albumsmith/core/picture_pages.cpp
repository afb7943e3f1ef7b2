#include "picture_pages.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "page_file.h"
#include "common/processors.h"
#include "common/text_file.h"
#include "page_head.h"
#include "page_text.h"

namespace albumsmith {

namespace {

// A navigation button: a link to `target` or, disabled, a plain image.
void WriteButton(common::CheckedTextFile& page, bool enabled, std::string_view target, std::string_view image) {
  // `image` is the bare stem of the icon: "next" gives next.gif for a link and _next.gif for the
  // disabled look.
  if (enabled) {
    page.Write("<a href=\"");
    WriteLinkTarget(page, target);
    page.Write("\"><img src=\"../restools/");
    page.Write(image);
    page.WriteLn(".gif\" border=\"0\" width=\"30\" height=\"30\"></a>");
  } else {
    page.Write("<img src=\"../restools/_");
    page.Write(image);
    page.WriteLn(".gif\" border=\"0\" width=\"30\" height=\"30\">");
  }
}

// An arrow beside the picture: linked to `target`, or disabled on its own line.
void WriteArrow(common::CheckedTextFile& page, bool enabled, std::string_view target, std::string_view image) {
  if (enabled) {
    page.Write("<a href=\"");
    WriteLinkTarget(page, target);
    page.Write("\">\r\n\t\t\t<img border=\"0\" src=\"../restools/");
    page.Write(image);
    page.Write(".gif\">\r\n</a>\r\n");
  } else {
    page.Write("\t\t\t<img border=\"0\" src=\"../restools/_");
    page.Write(image);
    page.WriteLn(".gif\">");
  }
}

// Page k made and finished (PageFile::Finish), to be put in place.
std::unique_ptr<PageFile> MakePicturePage(const PictureCatalogue& catalogue, std::size_t k,
                                          std::string_view homePage, common::Disk& disk) {
  const std::size_t n = catalogue.Count();
  auto replacement = std::make_unique<PageFile>(disk, common::JoinName("images", catalogue.PageName(k)));
  common::CheckedTextFile& page = replacement->Out();
  page.Write(
      "<html>\r\n"
      "<head>\r\n"
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\r\n"
      "\r\n"
      "<body bgcolor=#ffffcc>\r\n"
      "\r\n"
      "<p align=\"center\" style=\"margin-top: 10px; margin-bottom: 0\">\r\n"
      "<a href=\"../slideshow.html\"><img src=\"../restools/slideshow.gif\" border=\"0\" width=\"30\"></a>\r\n"
      "<a href=\"../index.html\"><img src=\"../restools/index.gif\" border=\"0\" width=\"30\"></a>\r\n");

  // first, previous, next, last: the first picture has no first or previous,
  // the last no next or last; the only picture of an album keeps its last.
  bool first = true, previous = true, next = true, last = true;
  if (k == 1) {
    first = previous = false;
    next = n >= 2;
  } else if (k == n) {
    next = last = false;
  }
  WriteButton(page, first, catalogue.PageName(1), "first");
  WriteButton(page, previous, catalogue.PageName(k - 1), "prev");
  WriteButton(page, next, catalogue.PageName(k + 1), "next");
  WriteButton(page, last, catalogue.PageName(n), "last");

  page.Write(
      "<hr>\r\n"
      "\r\n"
      "<div align=\"center\">\r\n"
      "<table border=\"0\">\r\n"
      "  \t<tr>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n");
  WriteArrow(page, k >= 2, catalogue.PageName(k - 1), "left");
  page.Write(
      "\t\t</td>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n"
      "\t\t\t<img border=\"0\" src=\"");
  WriteLinkTarget(page, catalogue.PictureName(k));
  page.Write(
      "\">\r\n"
      "\t\t</td>\r\n"
      "\t\t<td align=\"center\" bgcolor=\"#FFFFFF\" border=\"0\">\r\n");
  WriteArrow(page, k < n, catalogue.PageName(k + 1), "right");
  page.Write(
      "\t\t</td>\r\n"
      "\t</tr>\r\n"
      "</table>\r\n"
      "<div class=\"pcp\" align=\"center\">");
  WritePageText(page, catalogue.PictureName(k));
  page.Write(
      "</div>\r\n"
      "<hr>\r\n"
      "\r\n"
      "<div class=\"bott\" align=\"center\">\r\n"
      "<font face=\"Times New Roman\" size=\"3\" color=\"#FF00FF\"><b>All images are Copyright "
      "(c):&nbsp<a href=\"");
  page.Write(homePage);
  page.Write("\" class=\"copyr\"><font face=\"Times New Roman\" color=#0000FF size=\"3\">");
  page.Write(homePage);
  page.Write(
      "</font></b></font></a>\r\n"
      "</div>\r\n"
      "</body>\r\n"
      "</html>\r\n");
  replacement->Finish();
  return replacement;
}

// Pages made ahead of the one being put in place, at most: a bound on the
// open files (each a file without a name, or a text in memory).
constexpr std::size_t kPagesAhead = 64;
// Threads that make pages beside the one that names them: the naming, one
// after the other in catalogue order, takes the kernel about as long as
// making and writing a page's file, so one thread keeps up with it and a
// second makes up for its hiccups; more only wait for the naming and add
// processor time (three gave the wall time of two).
constexpr unsigned kMostMakers = 2;

// The pages of a catalogue made on worker threads and put in place on the
// caller's, in catalogue order. A page's text, its file without a name and
// the write into it need nothing of any other page; only the naming is done
// in turn, so that a page is named only once all before it are, and a
// failure stops the run at its page as it does one page after the other:
// the pages made ahead of it are never named and go with their files (an
// existing page was only read).
class PageMakers {
 public:
  PageMakers(const PictureCatalogue& catalogue, std::string_view homePage, common::Disk& disk, unsigned threads)
      : catalogue_(catalogue), homePage_(homePage), disk_(disk), slots_(std::min(kPagesAhead, catalogue.Count())) {
    for (unsigned t = 0; t < threads; ++t) threads_.emplace_back([this] { Work(); });
  }
  // Stops the threads, which end with the page they make; what they made
  // and nobody put in place goes.
  ~PageMakers() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    room_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  PageMakers(const PageMakers&) = delete;
  PageMakers& operator=(const PageMakers&) = delete;

  // Page k, once made (in catalogue order, from 1); raises what making it raised.
  std::unique_ptr<PageFile> Take(std::size_t k) {
    Slot& slot = slots_[(k - 1) % slots_.size()];
    std::unique_lock lock(mutex_);
    if (!slot.made) {
      awaited_ = k;
      made_.wait(lock, [&] { return slot.made; });
      awaited_ = 0;
    }
    slot.made = false;
    std::unique_ptr<PageFile> page = std::move(slot.page);
    const std::exception_ptr error = std::exchange(slot.error, nullptr);
    taken_ = k;
    // Threads that found no room are woken once half the pages ahead are
    // free again, not at every page: each then has a run of pages to make,
    // instead of all of them woken for one.
    const bool wake = waiting_ > 0 && next_ + slots_.size() / 2 <= taken_ + slots_.size();
    lock.unlock();
    if (wake) room_.notify_all();
    if (error) std::rethrow_exception(error);
    return page;
  }

 private:
  struct Slot {
    std::unique_ptr<PageFile> page;
    std::exception_ptr error;
    bool made = false;
  };

  void Work() {
    for (;;) {
      std::size_t k = 0;
      {
        std::unique_lock lock(mutex_);
        if (!(stop_ || next_ <= taken_ + slots_.size())) {
          ++waiting_;
          room_.wait(lock, [&] { return stop_ || next_ <= taken_ + slots_.size(); });
          --waiting_;
        }
        if (stop_ || next_ > catalogue_.Count()) return;
        k = next_++;
      }
      std::unique_ptr<PageFile> page;
      std::exception_ptr error;
      try {
        page = MakePicturePage(catalogue_, k, homePage_, disk_);
      } catch (...) {
        error = std::current_exception();
      }
      bool awaited = false;
      {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[(k - 1) % slots_.size()];
        slot.page = std::move(page);
        slot.error = error;
        slot.made = true;
        awaited = awaited_ == k;
      }
      if (awaited) made_.notify_one();
    }
  }

  const PictureCatalogue& catalogue_;
  const std::string_view homePage_;
  common::Disk& disk_;
  std::mutex mutex_;
  std::condition_variable made_;  // a page was made
  std::condition_variable room_;  // a page was taken, or the run stops
  std::vector<Slot> slots_;       // page k in slot (k - 1) % size
  std::size_t next_ = 1;          // the next page to make
  std::size_t taken_ = 0;         // the pages taken so far
  std::size_t awaited_ = 0;       // the page the caller waits for (0: none)
  unsigned waiting_ = 0;          // threads waiting for room
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace

void WritePicturePages(const PictureCatalogue& catalogue, std::string_view homePage, common::Disk& disk,
                       const std::function<void(std::size_t k)>& written, unsigned threads) {
  const std::size_t n = catalogue.Count();
  if (threads == 0) threads = std::min(kMostMakers, std::max(1u, common::ProcessorsAllowed() - 1));
  if (n < 2 || (threads == 1 && common::ProcessorsAllowed() == 1)) {
    for (std::size_t k = 1; k <= n; ++k) {
      MakePicturePage(catalogue, k, homePage, disk)->Commit();
      if (written) written(k);
    }
    return;
  }
  PageMakers makers(catalogue, homePage, disk, static_cast<unsigned>(std::min<std::size_t>(threads, n)));
  for (std::size_t k = 1; k <= n; ++k) {
    makers.Take(k)->Commit();
    if (written) written(k);
  }
}

}  // namespace albumsmith
