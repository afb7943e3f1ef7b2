// Fixing the titles of 10,000 pages of 20 KB, next to GNU sed doing the same
// rewrite in place on a copy of the same pages.
//
// Every page is named "page.<number>.htm", so that all share the base name
// "page" and one sed expression gives exactly what the fixer gives:
//   drop a line holding "</title>" but not "<title>", and replace a line
//   holding "<title>" by "<title>page</title>" (CR LF pages keep CR LF).
// The pages are put back to their old text before each timed run, outside
// the timing. Times are wall-clock: sed runs in child processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "title_run.h"
#include "common/real_disk.h"

namespace {

// The disk of this program, as a program has one.
common::RealDisk realDisk;

namespace fs = std::filesystem;

constexpr int kPages = 10'000;
constexpr std::size_t kPageSize = 20 * 1024;

// A page of exactly kPageSize bytes with CR LF line ends: a head with a
// title, then paragraphs.
std::string MakePage(int number) {
  std::string page = "<html>\r\n<head>\r\n  <title>Old title " + std::to_string(number) +
                     "</title>\r\n  <meta http-equiv=\"Content-Type\" content=\"text/html\">\r\n</head>\r\n<body>\r\n";
  const std::string tail = "</body>\r\n</html>\r\n";
  const std::string line = "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.</p>\r\n";
  while (page.size() + line.size() + tail.size() <= kPageSize) page += line;
  page += std::string(kPageSize - page.size() - tail.size() - 2, 'x') + "\r\n";
  page += tail;
  return page;
}

std::string PageName(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "page.%05d.htm", number);
  return name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  ::close(fd);
}

std::string ReadFile(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[1 << 16];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

// Two folders with the same pages: one for the fixer, one for sed.
class PageFolders {
 public:
  PageFolders() {
    root_ = (fs::temp_directory_path() / ("titlemend-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(Fixer());
    fs::create_directories(Sed());
    pages_.reserve(kPages);
    for (int i = 0; i < kPages; ++i) pages_.push_back(MakePage(i));
    Restore(Fixer());
    Restore(Sed());
  }
  ~PageFolders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string Fixer() const { return root_ + "/fixer"; }
  std::string Sed() const { return root_ + "/sed"; }

  // Adds and removes a file behind the program's back.
  static void Touch(const std::string& folder) {
    const std::string name = folder + "/touched.txt";
    ::close(::open(name.c_str(), O_WRONLY | O_CREAT, 0644));
    ::unlink(name.c_str());
  }

  // Every page back to its old text (the folders' entries stay as they are).
  // Written out to the disk, so that the timed run does not pay for it.
  void Restore(const std::string& folder) const {
    for (int i = 0; i < kPages; ++i) WriteFile(folder + "/" + PageName(i), pages_[i]);
    ::sync();
  }

 private:
  std::string root_;
  std::vector<std::string> pages_;
};

PageFolders& Folders() {
  static PageFolders folders;
  return folders;
}

const char kSedCommand[] =
    "printf '%s\\0' *.htm | xargs -0 sed -i -e '/<\\/title>/{/<title>/!d}' "
    "-e '/<title>/s/.*/<title>page<\\/title>\\r/'";

int RunSed(const std::string& folder) { return std::system(("cd '" + folder + "' && " + kSedCommand).c_str()); }

int FixPages(const std::string& folder) {
  const fs::path back = fs::current_path();
  fs::current_path(folder);
  const int count = titlemend::FixAllPages(realDisk);
  fs::current_path(back);
  return count;
}

// Arg 1: another program changes the folder right before the run, so the
// folder's listing is not settled when the run starts.
void BM_TitlemendFixPages(benchmark::State& state) {
  PageFolders& folders = Folders();
  const bool justChanged = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    folders.Restore(folders.Fixer());
    if (justChanged) folders.Touch(folders.Fixer());
    state.ResumeTiming();
    if (FixPages(folders.Fixer()) != kPages) state.SkipWithError("not every page was processed");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
}

void BM_SedInPlace(benchmark::State& state) {
  PageFolders& folders = Folders();
  for (auto _ : state) {
    state.PauseTiming();
    folders.Restore(folders.Sed());
    state.ResumeTiming();
    if (RunSed(folders.Sed()) != 0) state.SkipWithError("sed failed");
  }
  state.SetItemsProcessed(state.iterations() * kPages);
  state.SetBytesProcessed(state.iterations() * kPages * static_cast<int64_t>(kPageSize));
  // Both did the same rewrite: the pages must now be identical.
  for (int i : {0, kPages / 2, kPages - 1}) {
    if (ReadFile(folders.Sed() + "/" + PageName(i)) != ReadFile(folders.Fixer() + "/" + PageName(i))) {
      state.SkipWithError("sed and the fixer wrote different pages");
    }
  }
}

// Both on the same pages in every iteration, in turns (which goes first
// alternates), so that the disk's other load falls on both alike. The time
// is the fixer's; sed's is the counter sed_ms, and fixer_per_sed is the ratio
// of their total times.
void BM_FixerAgainstSed(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  PageFolders& folders = Folders();
  double fixerSeconds = 0;
  double sedSeconds = 0;
  bool fixerFirst = true;
  for (auto _ : state) {
    folders.Restore(folders.Fixer());
    folders.Restore(folders.Sed());
    double fixer = 0;
    double sed = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const auto start = Clock::now();
      if ((turn == 0) == fixerFirst) {
        if (FixPages(folders.Fixer()) != kPages) state.SkipWithError("not every page was processed");
        fixer = std::chrono::duration<double>(Clock::now() - start).count();
      } else {
        if (RunSed(folders.Sed()) != 0) state.SkipWithError("sed failed");
        sed = std::chrono::duration<double>(Clock::now() - start).count();
      }
    }
    fixerFirst = !fixerFirst;
    state.SetIterationTime(fixer);
    fixerSeconds += fixer;
    sedSeconds += sed;
  }
  state.counters["sed_ms"] = benchmark::Counter(sedSeconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["fixer_per_sed"] = fixerSeconds / sedSeconds;
}

BENCHMARK(BM_TitlemendFixPages)
    ->ArgName("folder_just_changed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_SedInPlace)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FixerAgainstSed)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
