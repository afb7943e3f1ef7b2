// Puts the fixed pages in place: each page's new text is written to a work
// file, brought onto the disk by itself, and renamed over the page only while
// the page is still the text that was read.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "common/disk.h"

namespace titlemend {

// How far the work runs ahead of the renames.
struct BatchLimits {
  // Most pages written and not yet in place, and most bytes of their new
  // text: a page waits between its read and its rename for at most these.
  std::size_t pages = 128;
  std::size_t bytes = std::size_t{16} << 20;
  // Helper threads that bring the work files onto the disk, each its own
  // (so that the run never waits for what other programs wrote); 0: each in
  // turn on the thread that adds the pages. Their number is set by the
  // device's waits, not by the processors: a sync mostly sleeps while the
  // device writes and empties its cache, and the device empties it once for
  // all the syncs that ask meanwhile.
  std::size_t syncThreads = 64;
  // Work files whose syncs start together: they are held until so many
  // wait (or the run waits for one of them), then all go at once, so that
  // their writes reach the device together and one emptying of its cache
  // serves many of them. Synced one by one as they come, each page took a
  // trip of its own, which on a virtual disk is much of the run's processor
  // time, and each waited for what other programs had written meanwhile.
  std::size_t syncTogether = 64;
};

// Rewrites pages, each through a work file of its own.
//
// Add() reads a page in blocks and works out its new text (TitleFixer), so
// that a page of any size takes a few blocks of memory. A page whose new text
// equals its bytes is left alone: no work file, its times kept. Otherwise the
// new text goes into a new work file beside the page (for a page that is a
// link, beside the file it points at), made when the first change is seen:
// the page's bytes before it are copied from the page; which a helper thread
// brings onto the disk itself; then, in the order the pages were added, each
// takes its page's place in one rename, keeping the page's permission bits,
// owner and, for a page that is a link, the link. So a page is always either
// its old text or the whole new one, and the new text is on the disk before
// it takes the page's name.
//
// A page is replaced only while it is still what was read: a page that
// another program saved meanwhile (a new file renamed over it, or written in
// place) is read again and its new text fixed, so no edit is lost. A page
// that keeps changing while it is read gives 32.
//
// The first time a page that is a link leads to a folder other than the
// page's own, the work files that a run killed before its end left in that
// folder are deleted. Commit() waits for every page added, puts them in
// place and then brings the entries of their folders onto the disk.
//
// Every failure raises common::IoError. A failure in Add() first commits the
// pages added before (their errors give way to the first one), and the page
// at hand keeps its old text. A failure in a commit leaves the pages not yet
// renamed with their old text. No work file outlives the batch.
class PageBatch {
 public:
  explicit PageBatch(common::Disk& disk, BatchLimits limits = {});
  ~PageBatch();  // work files not committed are deleted
  PageBatch(const PageBatch&) = delete;
  PageBatch& operator=(const PageBatch&) = delete;

  // `pageName` gives the title; the page is read and replaced at `path`
  // (default: `pageName`), such as the exact address of a listed entry.
  void Add(std::string_view pageName, std::string_view path = {});
  void Commit();

  // Pages rewritten so far (renamed into place).
  std::size_t rewritten() const { return rewritten_; }

  struct Page;
  class Syncer;

 private:
  bool Write(Page& page);
  void ClearLeftovers(std::string_view folder);
  void PutFrontInPlace();
  bool PutInPlace(Page& page);
  void Discard();

  common::Disk& disk_;
  BatchLimits limits_;
  std::unique_ptr<Syncer> syncer_;
  std::deque<std::unique_ptr<Page>> pending_;
  std::size_t pendingBytes_ = 0;
  std::size_t rewritten_ = 0;
  std::set<std::string> folders_;   // of the pages put in place, to be synced
  std::set<std::string> cleared_;   // folders beside link targets, cleared
  std::set<std::string> made_;      // names of the work files made in those
  std::string block_;  // a block of the page at hand, kept for its memory
  std::string text_;   // the new text of that block
};

// Rewrites the page `pageName` of the working folder as PageBatch does, as a
// batch of its own. Raises common::IoError; the page then keeps its old text
// and no work file stays.
void FixPageTitle(std::string_view pageName, common::Disk& disk);

}  // namespace titlemend
