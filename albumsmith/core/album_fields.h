// The texts that the user gives for the pages (the window's fields, the
// command line's options), as UTF-8. They are written into the pages
// unchanged: the user may mean HTML there.
#pragma once

#include <string>

namespace albumsmith {

struct AlbumFields {
  std::string homePage;            // the copyright link of every page
  std::string albumPage;           // home icon of index.html and slideshow.html
  std::string title;               // album title
  std::string source;              // album source (author)
  std::string videoPage;           // video icon of index.html and slideshow.html
  std::string secondaryAlbumPage;  // home icon of the secondary pages; empty: none written
  std::string secondaryVideoPage;  // video icon of the secondary pages
};

// The author's site, the start of the default addresses.
inline constexpr char kDefaultHomePage[] = "http://www.kelvaro.example.com";

// The fields as the window shows them at start.
inline AlbumFields DefaultFields() {
  const std::string home = kDefaultHomePage;
  AlbumFields fields;
  fields.homePage = home;
  fields.albumPage = home + "/Album_Glimcast.htm";
  fields.title = "ALBUM ANH";
  fields.source = "Kelvaro";
  fields.videoPage = home + "/Videos_Glimcast.htm";
  return fields;
}

}  // namespace albumsmith
