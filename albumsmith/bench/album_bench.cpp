// Writing the pages of a large album against the floor: the same bytes
// written into the same number of files with plain buffered writes.
//
// Each benchmark runs in a temporary working folder holding `images` with N
// pictures. "Rewrite" writes over the pages of an earlier run, as a second
// click does; "Fresh" deletes the pages before each iteration (untimed), as
// the first click on a new album does. Before each timed run the disk is
// brought up to date (untimed), so that neither side pays for the other's
// write-back.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "album_fields.h"
#include "catalogue.h"
#include "index_page.h"
#include "picture_pages.h"
#include "slideshow_page.h"
#include "test_support.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

namespace fs = std::filesystem;

// Runs `prepare` and writes out what the disk still holds, both untimed.
template <typename Prepare>
void Untimed(benchmark::State& state, Prepare prepare) {
  state.PauseTiming();
  prepare();
  sync();
  state.ResumeTiming();
}

struct Album {
  explicit Album(std::size_t n) {
    fs::create_directory("images");
    for (std::size_t k = 1; k <= n; ++k) {
      char name[32];
      std::snprintf(name, sizeof name, "IMG_%05zu.jpg", k);
      common::testing::WriteBytes(std::string("images/") + name, "");
      catalogue.Add(name, false);
    }
    fields.homePage = "http://www.kelvaro.example.com";
    fields.albumPage = fields.homePage + "/Album_Glimcast.htm";
    fields.videoPage = fields.homePage + "/Videos_Glimcast.htm";
    fields.title = "ALBUM ANH";
    fields.source = "Kelvaro";
  }

  void WritePages() const {
    albumsmith::WriteIndexPage(albumsmith::Variant::Main, catalogue, fields, realDisk);
    albumsmith::WriteSlideshowPage(albumsmith::Variant::Main, catalogue, fields, [] { return 2222; }, realDisk);
    albumsmith::WritePicturePages(catalogue, fields.homePage, realDisk);
  }

  // The files the pages go to, as native paths, with the bytes of each.
  std::vector<std::pair<std::string, std::string>> Written() const {
    std::vector<std::pair<std::string, std::string>> files;
    files.emplace_back("index.html", common::testing::ReadBytes("index.html"));
    files.emplace_back("slideshow.html", common::testing::ReadBytes("slideshow.html"));
    for (std::size_t k = 1; k <= catalogue.Count(); ++k) {
      const std::string path = "images/" + catalogue.PageName(k);
      files.emplace_back(path, common::testing::ReadBytes(path));
    }
    return files;
  }

  void RemovePages() const {
    fs::remove("index.html");
    fs::remove("slideshow.html");
    for (std::size_t k = 1; k <= catalogue.Count(); ++k) fs::remove("images/" + catalogue.PageName(k));
  }

  albumsmith::PictureCatalogue catalogue;
  albumsmith::AlbumFields fields;
};

void PlainWrites(const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [path, bytes] : files) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

void BM_AlbumPages_Rewrite(benchmark::State& state) {
  common::testing::TempFolder folder;
  const Album album(static_cast<std::size_t>(state.range(0)));
  album.WritePages();
  for (auto _ : state) {
    Untimed(state, [] {});
    album.WritePages();
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
}

void BM_PlainWrites_Rewrite(benchmark::State& state) {
  common::testing::TempFolder folder;
  const Album album(static_cast<std::size_t>(state.range(0)));
  album.WritePages();
  const auto files = album.Written();
  for (auto _ : state) {
    Untimed(state, [] {});
    PlainWrites(files);
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
}

void BM_AlbumPages_Fresh(benchmark::State& state) {
  common::testing::TempFolder folder;
  const Album album(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    Untimed(state, [&] { album.RemovePages(); });
    album.WritePages();
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
}

void BM_PlainWrites_Fresh(benchmark::State& state) {
  common::testing::TempFolder folder;
  const Album album(static_cast<std::size_t>(state.range(0)));
  album.WritePages();
  const auto files = album.Written();
  for (auto _ : state) {
    Untimed(state, [&] { album.RemovePages(); });
    PlainWrites(files);
  }
  state.SetItemsProcessed(state.iterations() * (state.range(0) + 2));
}

BENCHMARK(BM_AlbumPages_Rewrite)->Arg(999)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites_Rewrite)->Arg(999)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlbumPages_Fresh)->Arg(999)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrites_Fresh)->Arg(999)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
