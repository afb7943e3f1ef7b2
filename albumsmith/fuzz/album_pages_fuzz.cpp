// The index, slideshow and picture pages of a catalogue of arbitrary picture
// names, such as a user's folder may hold. Every picture must get a page of
// its own, every page must link to it under its name as written for a link,
// and no name may change a page's markup: the pages hold as many "<", ">"
// and quotes as those of the same album with plain names.
//
// No GIF's thumbnail may name another picture's, and each is the one its
// rule gives from the whole list, whatever order the names come in.
//
// Input: picture names, one a line (LF). Names that the folder listing can't
// yield (not a picture's pattern, a "/", "\" or zero byte, over 255 bytes,
// a name given before) are left out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "album_fields.h"
#include "catalogue.h"
#include "common/folder_scan.h"
#include "common/io_error.h"
#include "fuzz_support.h"
#include "index_page.h"
#include "page_text.h"
#include "picture_pages.h"
#include "slideshow_page.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

using common::fuzzing::Check;
using common::fuzzing::ReadBytes;

constexpr std::size_t kMostPictures = 64;

// The name's place in the catalogue: 0 when no picture pattern matches it,
// 1 for "*.gif" (thumbnail by the GIF rule), 2 for the others.
int PictureKind(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return 0;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return 0;
  if (common::WildcardMatch("*.gif", name)) return 1;
  for (const char* pattern : {"*.jpg", "*.bmp", "*.png"}) {
    if (common::WildcardMatch(pattern, name)) return 2;
  }
  return 0;
}

// The album's pages as written for `catalogue`: index.html, slideshow.html,
// then picture k's page at k + 1. Checks that every picture has a page.
std::vector<std::string> WriteAlbum(const albumsmith::PictureCatalogue& catalogue) {
  common::fuzzing::ClearWorkFolder();
  std::filesystem::create_directory("images");
  albumsmith::AlbumFields fields;
  fields.homePage = "http://home.example/";
  fields.albumPage = "http://home.example/album.html";
  fields.title = "Album";
  fields.source = "Source";
  fields.videoPage = "http://home.example/video.html";
  try {
    albumsmith::WriteIndexPage(albumsmith::Variant::Main, catalogue, fields, realDisk);
    albumsmith::WriteSlideshowPage(albumsmith::Variant::Main, catalogue, fields, [] { return 1500; }, realDisk);
    albumsmith::WritePicturePages(catalogue, fields.homePage, realDisk);
  } catch (const common::IoError& e) {
    common::fuzzing::Fail("writing the pages of a listable catalogue raised an I/O error", e.what());
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator("images")) files += entry.is_regular_file() ? 1 : 0;
  Check(files == catalogue.Count(), "the pictures do not each have a page of their own");

  std::vector<std::string> pages{ReadBytes("index.html"), ReadBytes("slideshow.html")};
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) pages.push_back(ReadBytes("images/" + catalogue.PageName(k)));
  return pages;
}

// A page's markup as far as names could change it.
struct Markup {
  std::ptrdiff_t open, close, quotes;
  bool operator==(const Markup&) const = default;
};

Markup MarkupOf(const std::string& page) {
  return {std::count(page.begin(), page.end(), '<'), std::count(page.begin(), page.end(), '>'),
          std::count(page.begin(), page.end(), '"')};
}

void CheckHolds(const std::string& page, const std::string& piece, const std::string& what) {
  Check(page.find(piece) != std::string::npos, what, piece);
}

std::string Upper(std::string text) {
  for (char& c : text) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
  return text;
}

// The GIFs' thumbnails worked out from the whole list at once, each GIF in
// catalogue order taking the first of its names that no picture's name and
// no earlier GIF's thumbnail is (ignoring case); and no GIF's thumbnail is
// another picture's.
void CheckThumbnails(const albumsmith::PictureCatalogue& catalogue, const std::vector<bool>& gifs) {
  std::set<std::string> names, taken;
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) names.insert(Upper(catalogue.PictureName(k)));
  for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
    const std::string& name = catalogue.PictureName(k);
    std::string want = name;
    if (gifs[k - 1]) {
      for (int choice = 1;; ++choice) {
        want = choice == 1 ? name.substr(0, name.size() - 4) + ".jpg"
               : choice == 2 ? name + ".jpg" : name + "-" + std::to_string(choice - 1) + ".jpg";
        if (names.count(Upper(want)) == 0 && taken.count(Upper(want)) == 0) break;
      }
      taken.insert(Upper(want));
    }
    Check(catalogue.ThumbName(k) == want, "a GIF's thumbnail is not the first free name of its rule",
          name + " -> " + catalogue.ThumbName(k) + ", not " + want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  common::fuzzing::SetUpWorkFolder(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  albumsmith::PictureCatalogue catalogue;
  std::vector<bool> gifs;
  std::set<std::string_view> seen;  // a folder holds each name once
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty() && catalogue.Count() < kMostPictures) {
    const std::size_t end = rest.find('\n');
    const std::string_view name = rest.substr(0, end);
    const int kind = PictureKind(name);
    if (kind != 0 && seen.emplace(name).second) {
      catalogue.Add(std::string(name), kind == 1);
      gifs.push_back(kind == 1);
    }
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const std::size_t n = catalogue.Count();
  CheckThumbnails(catalogue, gifs);

  // The same album with plain names: the markup that the names must not change.
  albumsmith::PictureCatalogue plain;
  for (std::size_t k = 1; k <= n; ++k) {
    const bool gif = catalogue.ThumbName(k) != catalogue.PictureName(k);
    plain.Add("p" + std::to_string(k) + (gif ? ".gif" : ".jpg"), gif);
  }
  const std::vector<std::string> plainPages = WriteAlbum(plain);
  const std::vector<std::string> pages = WriteAlbum(catalogue);
  for (std::size_t i = 0; i < pages.size(); ++i) {
    Check(MarkupOf(pages[i]) == MarkupOf(plainPages[i]), "a name changes the markup of a page",
          i == 0 ? "index.html" : i == 1 ? "slideshow.html" : catalogue.PageName(i - 1));
  }

  const std::string& index = pages[0];
  const std::string& slideshow = pages[1];
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string& name = catalogue.PictureName(k);
    const std::string link = albumsmith::LinkTarget(name);
    CheckHolds(index,
               "<a href=\"images/" + albumsmith::LinkTarget(catalogue.PageName(k)) +
                   "\"><img align=\"center\" src=\"thumbs/" + albumsmith::LinkTarget(catalogue.ThumbName(k)) + "\"",
               "index.html lacks a picture's cell");
    CheckHolds(slideshow, "\"images/" + link + "\"", "slideshow.html lacks a picture");
    const std::string& page = pages[k + 1];
    CheckHolds(page, "<img border=\"0\" src=\"" + link + "\">", "a picture's page does not show its picture");
    CheckHolds(page, "<div class=\"pcp\" align=\"center\">" + albumsmith::PageText(name) + "</div>",
               "a picture's page lacks its caption");
  }
  return 0;
}
