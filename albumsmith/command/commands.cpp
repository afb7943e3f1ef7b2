#include "commands.h"

#include <algorithm>
#include <malloc.h>

#include <dlfcn.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "album_fields.h"
#include "album_run.h"
#include "folder_hold.h"
#include "packaging.h"
#include "thumbnails.h"

namespace albumsmith {
namespace {

// The option of each field, as the window's field would read.
struct FieldOption {
  const char* option;
  std::string AlbumFields::*field;
  const char* description;
};

const FieldOption kFieldOptions[] = {
    {"title", &AlbumFields::title, "The album's title (default \"ALBUM ANH\")."},
    {"source", &AlbumFields::source, "The album's source, its author (default \"Kelvaro\")."},
    {"home", &AlbumFields::homePage, "The address of your home page, the pages' copyright link."},
    {"album", &AlbumFields::albumPage, "The address of your photo album page."},
    {"video", &AlbumFields::videoPage, "The address of your video album page."},
    {"album2", &AlbumFields::secondaryAlbumPage,
     "The photo album page of a secondary site; when given, index_2.html and slideshow_2.html too."},
    {"video2", &AlbumFields::secondaryVideoPage, "The video album page of a secondary site."},
};

// One run at a time in the folder: a second waits, and says so.
std::unique_ptr<FolderHold> HoldFolder(common::Disk& disk) {
  return std::make_unique<FolderHold>(disk, [] { std::cerr << "albumsmith: " << kWaitingForOtherRun << std::endl; });
}

// A command is one run that ends with the process: the memory it frees is
// kept for its next blocks rather than handed back to the system, and big
// blocks (a folder's listing, a long page) come from that same memory rather
// than from new mappings. Each page of memory new to the process costs a
// fault on its first touch; freed and mapped anew for every big block, as by
// default, a run over thousands of pictures paid some thousand of them.
void KeepMemoryForTheRun() {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

// The thumbnails' maker, the decoders of the four picture formats, in a
// module of its own (albumsmith-imaging.so): a run over pictures that all
// have their thumbnails never loads them.
class ModuleThumbnailMaker : public ThumbnailMaker {
 public:
  void Prepare() const override {
    std::call_once(loaded_, [this] {
      const std::string module = common::PrivateFile("albumsmith-imaging.so");
      void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
      using MakerOf = const ThumbnailMaker* (*)();
      const auto makerOf = handle != nullptr ? reinterpret_cast<MakerOf>(dlsym(handle, "albumsmith_thumbnail_maker")) : nullptr;
      if (makerOf != nullptr) {
        maker_ = makerOf();
      } else {
        const char* why = dlerror();
        problem_ = "albumsmith can't make thumbnails without its picture module: " +
                   (why != nullptr ? std::string(why) : module);
      }
    });
    if (maker_ == nullptr) throw std::runtime_error(problem_);
  }
  bool Make(std::string_view picture, ThumbnailFormat format, int width, std::string& thumbnail) const override {
    Prepare();
    return maker_->Make(picture, format, width, thumbnail);
  }
  ThumbnailOutcome MakeThumbnail(std::string_view picture, ThumbnailFormat format, int width,
                                 std::string& thumbnail) const override {
    Prepare();
    return maker_->MakeThumbnail(picture, format, width, thumbnail);
  }

 private:
  mutable std::once_flag loaded_;
  mutable const ThumbnailMaker* maker_ = nullptr;
  mutable std::string problem_;
};

// "Luu ket qua" without the window: the window's default fields but for the
// options given, the medium speed unless --speed gives one (converted as
// the window's own box, when the slideshow's speed line is due); makes the
// missing thumbnails as the window does, naming on standard error each
// picture that got none, and prints the status text the window would show.
int Build(common::Disk& disk, const std::string&, const common::CommandOptions& given) {
  KeepMemoryForTheRun();
  const auto hold = HoldFolder(disk);
  AlbumFields fields = DefaultFields();
  for (const FieldOption& option : kFieldOptions) {
    if (const auto it = given.find(option.option); it != given.end()) fields.*option.field = it->second;
  }
  const auto speed = given.find("speed");
  const bool typed = speed != given.end();
  std::string status;
  const ModuleThumbnailMaker thumbnailMaker;
  const AlbumRunResult result = RunAlbum(
      fields,
      [&] { return ChooseSpeed(false, !typed, false, typed ? speed->second : std::string()); },
      [&](const std::string& text) { status = text; }, disk, &thumbnailMaker);
  for (const std::string& name : result.withoutThumbnail) {
    const bool big = std::find(result.tooBig.begin(), result.tooBig.end(), name) != result.tooBig.end();
    std::cerr << "albumsmith: " << name << ": no thumbnail made ("
              << (big ? "too big to decode within the memory of the run" : "not a picture that can be read") << ")\n";
  }
  common::PrintResult(status);
  return 0;
}

// "Ket thuc" without the window; --album2 stands for the secondary address
// field, which decides whether the secondary pages go into the album.
int Package(common::Disk& disk, const std::string&, const common::CommandOptions& given) {
  KeepMemoryForTheRun();
  const auto hold = HoldFolder(disk);
  const auto secondary = given.find("album2");
  PackageAlbum(secondary == given.end() ? std::string() : secondary->second, disk);
  return 0;
}

std::vector<common::CommandOption> BuildOptions() {
  std::vector<common::CommandOption> options;
  for (const FieldOption& option : kFieldOptions) {
    const bool both = std::string_view(option.option) == "album2";
    options.push_back({option.option, "TEXT", std::string(both ? "With --build or --package: " : "With --build: ") +
                                                  option.description});
  }
  options.push_back({"speed", "MS", "With --build: the slideshow's speed in milliseconds (default 2222)."});
  return options;
}

}  // namespace

std::vector<common::HeadlessCommand> Commands() {
  return {{.option = "build",
           .valueName = {},
           .description = "Write the album's pages without the window (\"Luu ket qua\"); "
                          "print the status text.",
           .run = {},
           .options = BuildOptions(),
           .runWithOptions = Build},
          {.option = "package",
           .valueName = {},
           .description = "Gather the album into the folder Album without the window "
                          "(\"Ket thuc\").",
           .run = {},
           .options = {{"album2", "TEXT", {}}},
           .runWithOptions = Package}};
}

common::ProgramStart Start() {
  return {.name = "albumsmith",
          .description = "Builds a web photo album from the pictures in images/.",
          .commands = Commands(),
          .folderDialogCaption = "albumsmith: choose the album folder, the one that holds images and thumbs",
          .makeWindow = {}};
}

}  // namespace albumsmith
