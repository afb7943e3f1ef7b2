/*
 * Lists the album's pictures and settles the names of their pages and thumbnails so that clashes
 * are avoided. ScanPictures gathers the four listings and feeds them to Add one name at a time. A
 * page name is final at once, while a GIF's thumbnail name can still change with a later Add, so
 * thumbnail names are to be read after the last one. The sets and the map hold upper-cased names,
 * which is how a clash is found whatever the case of the letters.
 */
#include "catalogue.h"

#include <functional>
#include <iterator>
#include <queue>

#include "common/folder_scan.h"
#include "common/short_string.h"

namespace albumsmith {

namespace {

// Handed out by reference for a k out of range, so they have to outlive the call.
const std::string kEmpty;
const std::string kPageOfNothing = ".html";

// The page name by the first-dot rule: "a.b.gif" gives "a.html"; a name
// without a dot gives ".html".
std::string FirstDotPage(std::string_view name) {
  const std::size_t dot = name.find('.');
  std::string page = dot == std::string_view::npos ? std::string() : std::string(name.substr(0, dot));
  page += ".html";
  return page;
}

}  // namespace

std::string ThumbNameFor(std::string_view name, bool gif) {
  if (!gif) return std::string(name);
  // "sun.gif" gives "sun.jpg"; a name shorter than four characters leaves just ".jpg".
  std::string thumb(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0));
  thumb += ".jpg";
  return thumb;
}

void PictureCatalogue::Add(std::string name, bool gif) {
  Picture picture;
  picture.thumb = ThumbNameFor(name, gif);
  picture.page = FirstDotPage(name);
  const auto taken = [this](const std::string& page) { return pagesUpper_.count(common::UpCase(page)) != 0; };
  // With "a.html" already held by a.gif, a.jpg gets "a.jpg.html".
  if (taken(picture.page)) picture.page = name + ".html";
  for (int suffix = 2; taken(picture.page); ++suffix) picture.page = name + "-" + std::to_string(suffix) + ".html";
  pagesUpper_.insert(common::UpCase(picture.page));
  std::string nameUpper = common::UpCase(name);
  picture.name = std::move(name);
  pictures_.push_back(std::move(picture));
  if (gif) SettleGifThumb(pictures_.size() - 1);
  // An earlier GIF whose thumbnail has this picture's name moves on.
  const auto held = gifThumbsUpper_.find(nameUpper);
  // The name has to be in the set before the GIF is settled again, or that GIF would pick it once
  // more: when x.jpg is added, x.gif gives up x.jpg and moves to x.gif.jpg.
  namesUpper_.insert(std::move(nameUpper));
  if (held != gifThumbsUpper_.end()) {
    // Copied out first, as the erase ends the iterator.
    const std::size_t gifIndex = held->second;
    gifThumbsUpper_.erase(held);
    SettleGifThumb(gifIndex);
  }
}

void PictureCatalogue::SettleGifThumb(std::size_t index) {
  // The GIFs to settle, the earliest first: a GIF only ever takes a name
  // from a later one.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> unsettled;
  unsettled.push(index);
  while (!unsettled.empty()) {
    const std::size_t g = unsettled.top();
    unsettled.pop();
    Picture& picture = pictures_[g];
    // A displaced GIF starts over from its first choice too. Choice 3 is the one that ends in
    // "-2.jpg".
    for (int choice = 1;; ++choice) {
      std::string thumb = choice == 1   ? ThumbNameFor(picture.name, true)
                          : choice == 2 ? picture.name + ".jpg"
                                        : picture.name + "-" + std::to_string(choice - 1) + ".jpg";
      std::string upper = common::UpCase(thumb);
      if (namesUpper_.count(upper) != 0) continue;
      const auto holder = gifThumbsUpper_.find(upper);
      if (holder != gifThumbsUpper_.end()) {
        if (holder->second < g) continue;
        // Say a.gif holds a.jpg and a.gif.gif holds a.gif.jpg when a.jpg is added: a.gif takes
        // a.gif.jpg, and a.gif.gif, queued here, ends at a.gif.gif.jpg.
        unsettled.push(holder->second);
        holder->second = g;
      } else {
        gifThumbsUpper_.emplace(std::move(upper), g);
      }
      picture.thumb = std::move(thumb);
      break;
    }
  }
}

void PictureCatalogue::Reserve(std::size_t count) {
  pictures_.reserve(count);
  pagesUpper_.reserve(count);
  namesUpper_.reserve(count);
}

const std::string& PictureCatalogue::PictureName(std::size_t k) const {
  return k >= 1 && k <= pictures_.size() ? pictures_[k - 1].name : kEmpty;
}

const std::string& PictureCatalogue::ThumbName(std::size_t k) const {
  return k >= 1 && k <= pictures_.size() ? pictures_[k - 1].thumb : kEmpty;
}

const std::string& PictureCatalogue::PageName(std::size_t k) const {
  return k >= 1 && k <= pictures_.size() ? pictures_[k - 1].page : kPageOfNothing;
}

PictureCatalogue ScanPictures(common::Disk& disk) {
  struct Pattern {
    const char* mask;
    bool gif;
  };
  // The order numbers the pictures and decides which of two gets the shorter page name, the GIF
  // before the others.
  static constexpr Pattern kPatterns[] = {
      {"*.gif", true},
      {"*.jpg", false},
      {"*.bmp", false},
      {"*.png", false},
  };
  // The four listings first, so that the catalogue takes its room once:
  // grown a picture at a time, a catalogue of thousands would be copied over
  // and over into ever new memory.
  std::vector<std::string> found[std::size(kPatterns)];
  std::size_t total = 0;
  for (std::size_t p = 0; p < std::size(kPatterns); ++p) {
    common::FolderScan scan(disk);
    std::string name;
    for (bool more = scan.First("images", kPatterns[p].mask, name); more; more = scan.Next(name)) {
      found[p].push_back(std::move(name));
    }
    scan.Close();
    total += found[p].size();
  }
  PictureCatalogue catalogue;
  catalogue.Reserve(total);
  for (std::size_t p = 0; p < std::size(kPatterns); ++p) {
    for (std::string& name : found[p]) catalogue.Add(std::move(name), kPatterns[p].gif);
  }
  return catalogue;
}

}  // namespace albumsmith
