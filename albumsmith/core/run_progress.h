// How far a long step of the album has come, for a progress bar.
#pragma once

#include <cstddef>
#include <functional>

namespace albumsmith {

// Told that `done` of `total` units (pages, entries, pictures) are finished;
// called on the thread that does the work, after each unit. It may raise to
// stop the work, which then ends as on any other error.
using Progress = std::function<void(std::size_t done, std::size_t total)>;

// What a run counts at a time: the thumbnails it makes, the pages it writes,
// the entries it gathers into the album.
enum class Counted { Thumbnails, Pages, Entries };

// As Progress, with what is counted: `done` of `total` of that.
using CountedProgress = std::function<void(Counted what, std::size_t done, std::size_t total)>;

}  // namespace albumsmith
