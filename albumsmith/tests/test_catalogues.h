// Catalogues and pictures for the page tests.
#pragma once

#include <string>
#include <vector>

#include "album_fields.h"
#include "catalogue.h"
#include "expected_pages.h"

namespace testdata {

// A catalogue of the given names in this order; names ending in ".gif" (any
// case) count as found by the GIF pattern.
inline albumsmith::PictureCatalogue Catalogue(const std::vector<std::string>& names) {
  albumsmith::PictureCatalogue catalogue;
  for (const auto& name : names) {
    const bool gif = name.size() >= 4 && (name.substr(name.size() - 4) == ".gif" || name.substr(name.size() - 4) == ".GIF");
    catalogue.Add(name, gif);
  }
  return catalogue;
}

// Pictures p1.jpg ... pN.jpg: pages p1.html ..., thumbnails as the pictures.
inline std::vector<std::string> JpgNames(std::size_t n) {
  std::vector<std::string> names;
  for (std::size_t k = 1; k <= n; ++k) names.push_back("p" + std::to_string(k) + ".jpg");
  return names;
}

inline std::vector<expected::Pic> JpgPics(std::size_t n) {
  std::vector<expected::Pic> pics;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::string base = "p" + std::to_string(k);
    pics.push_back({base + ".jpg", base + ".jpg", base + ".html"});
  }
  return pics;
}

inline albumsmith::AlbumFields Fields(const expected::Fields& f) {
  albumsmith::AlbumFields fields;
  fields.homePage = f.home;
  fields.albumPage = f.album;
  fields.title = f.title;
  fields.source = f.source;
  fields.videoPage = f.video;
  fields.secondaryAlbumPage = f.album2;
  fields.secondaryVideoPage = f.video2;
  return fields;
}

// Splits a page at its CR LF line ends (the last line end closes the last line).
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace testdata
