#include "packaging.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <stdexcept>
#include <thread>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/io_error.h"
#include "common/replacement_file.h"
#include "page_file.h"
#include "page_head.h"
#include "page_text.h"

namespace albumsmith {

namespace {

using common::FileStatus;
using common::ListedName;

constexpr std::string_view kEveryEntry = "*.*";
constexpr std::string_view kJournalHead = "albumsmith packaging 1";
// The journal is written here first, then takes its name whole.
constexpr std::string_view kJournalWork = ".Album.journal-new";

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

// True for the codes of a folder that is not there (or is no folder).
bool Missing(int code) { return code == common::kFileNotFound || code == common::kPathNotFound; }

// The entries of `folder`, "." and ".." included; none when it is missing.
// Any other failure to list it raises its error when `checked`, and lists
// nothing otherwise.
std::vector<std::string> Entries(common::Disk& disk, std::string_view folder, bool checked) {
  std::vector<std::string> names;
  const int code = disk.List(folder, kEveryEntry, names);
  if (code == 0) return names;
  if (checked && !Missing(code)) throw common::IoError(code, std::string(folder), common::IoStep::kListing);
  return {};
}

enum class Look { Missing, File, Folder, Other };

// What `name` is now; a link counts as what it points at (`link` tells
// whether it is one).
// A look that fails for another reason than a missing name raises.
Look LookAt(common::Disk& disk, std::string_view name, bool* link = nullptr) {
  FileStatus status;
  const int code = disk.Status(name, status);
  if (Missing(code)) return Look::Missing;
  common::Checked(code, name);
  if (link != nullptr) *link = status.link;
  switch (status.kind) {
    case FileStatus::Kind::File: return Look::File;
    case FileStatus::Kind::Folder: return Look::Folder;
    default: return Look::Other;
  }
}

bool Exists(common::Disk& disk, std::string_view name) { return LookAt(disk, name) != Look::Missing; }

// Raises the error that tells why deleting every entry of `Album` as a file
// and then removing the folder would leave it standing: `Album` is no folder
// or a link to one (a linked folder is not ours to empty), it is read-only,
// or it holds a folder or a file that can't be deleted (a read-only one).
void RefuseAnAlbumThatWouldStay(common::Disk& disk) {
  common::FileStatus album;
  if (disk.Status("Album", album) != 0) return;  // no earlier album
  if (album.link || album.kind != common::FileStatus::Kind::Folder) {
    throw common::IoError(common::kAlreadyExists, "Album", common::IoStep::kNewEntry);
  }
  if (album.readOnly) throw common::IoError(common::kAlreadyExists, "Album", common::IoStep::kClearing);
  bool folders = false;
  for (const std::string& name : Entries(disk, "Album", false)) {
    common::FileStatus entry;
    const std::string listed = ListedName("Album", name);
    if (IsDots(name) || disk.Status(listed, entry) != 0 || entry.link) continue;
    if (entry.kind == common::FileStatus::Kind::Folder) folders = true;
    if (entry.kind != common::FileStatus::Kind::Folder && entry.readOnly) {
      throw common::IoError(common::kAlreadyExists, listed, common::IoStep::kClearing);
    }
  }
  if (folders) throw common::IoError(common::kAlreadyExists, "Album");
}

// Deletes every entry of `folder` as a file, then the folder; nothing is
// reported.
void Clear(common::Disk& disk, std::string_view folder) {
  for (const std::string& name : Entries(disk, folder, false)) disk.Delete(ListedName(folder, name));
  disk.RemoveFolder(folder);
}

// The name on disk of the album page `page` in the working folder, the one
// that the lookup of the typed name finds (an exact match first, then the
// first in byte order); empty when there is none. A listing that fails
// raises its error.
std::string PageOnDisk(common::Disk& disk, std::string_view page) {
  std::vector<std::string> names;
  if (const int code = disk.List("", page, names); code != 0) throw common::IoError(code, std::string(page));
  if (names.empty()) return {};
  if (std::find(names.begin(), names.end(), page) != names.end()) return std::string(page);
  return *std::min_element(names.begin(), names.end());
}

// The name of the entry whose copy's work file (common::CopyFile) `name` is
// (".NAME-xxxxxxxx.tmp" gives "NAME"); empty when it is none.
std::string CopiedNameOf(std::string_view name) {
  constexpr std::size_t kTail = 1 + 8 + 4;  // "-xxxxxxxx.tmp"
  if (name.size() <= 1 + kTail || name[0] != '.') return {};
  std::string stem(name.substr(1, name.size() - 1 - kTail));
  return common::IsWorkFileName(name, stem) ? stem : std::string();
}

// One step of a packaging, as its journal keeps it. Names are as the disk
// takes them: a folder of the working folder and, for an entry, its name as
// listed.
struct Step {
  enum class Kind {
    Folder,  // `to` made
    Copy,    // the entry `name` of `from` copied into `to`; no name: its first entry

    Copies,  // every file of `from` copied into `to`
    Tree,    // the folder `from` moved to `to`: whole, or entry by entry into a new `to`
    Move,    // the entry `from` of the working folder moved to the entry `to` of Album
  };
  Kind kind;
  std::string from, to, name;
};

constexpr const char* kKindWords[] = {"folder", "copy", "copies", "tree", "move"};

// A field of a journal line is written as a link target is (LinkTarget):
// among others the bytes that would end it or the line (tab, CR, LF) and "%"
// go as "%" and two capital hex digits, which Unescaped reads back.
bool Unescaped(std::string_view text, std::string& out) {
  out.clear();
  const auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '%') {
      out += text[k];
      continue;
    }
    if (k + 2 >= text.size() || hex(text[k + 1]) < 0 || hex(text[k + 2]) < 0) return false;
    out += static_cast<char>(hex(text[k + 1]) * 16 + hex(text[k + 2]));
    k += 2;
  }
  return true;
}

std::string JournalText(const std::vector<Step>& steps) {
  std::string text(kJournalHead);
  text += '\n';
  for (const Step& step : steps) {
    text.append(kKindWords[static_cast<int>(step.kind)]).append("\t");
    text.append(LinkTarget(step.from)).append("\t").append(LinkTarget(step.to)).append("\t").append(LinkTarget(step.name));
    text += '\n';
  }
  return text;
}

// Whether `step` is one that a packaging of this folder writes: its folders
// are the album's own and its names single entries of them. A journal is a
// file in the folder, which may come from anywhere (someone else's archive):
// one that names anything else would have the undoing move or delete files
// outside the album, and is not followed.
bool PackagingWouldWrite(const Step& step) {
  using Kind = Step::Kind;
  const auto oneEntry = [](const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
  };
  const auto pair = [&step](std::initializer_list<std::pair<std::string_view, std::string_view>> pairs) {
    for (const auto& [from, to] : pairs) {
      if (step.from == from && step.to == to) return true;
    }
    return false;
  };
  switch (step.kind) {
    case Kind::Folder:
      return step.from.empty() && step.name.empty() &&
             (step.to == "Album" || step.to == "Album/restools" || step.to == "Album/res" ||
              step.to == "Album/images" || step.to == "Album/thumbs");
    case Kind::Copy:
      return step.from == "thumbs" && step.to == "Album" && (step.name.empty() || oneEntry(step.name));
    case Kind::Copies:
      return step.name.empty() && pair({{"restools", "Album/restools"}, {"res", "Album/res"},
                                        {"images", "Album/images"}, {"thumbs", "Album/thumbs"}});
    case Kind::Tree:
      return step.name.empty() && pair({{"images", "Album/images"}, {"thumbs", "Album/thumbs"}});
    case Kind::Move:
      return step.name.empty() && oneEntry(step.from) &&
             (step.to == "index.html" || step.to == "slideshow.html" || step.to == "index_2.html" ||
              step.to == "slideshow_2.html");
  }
  return false;
}

bool ParseJournal(std::string_view text, std::vector<Step>& steps) {
  steps.clear();
  const auto line = [&text](std::string_view& into) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return false;
    into = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
  };
  std::string_view head;
  if (!line(head) || head != kJournalHead) return false;
  std::string_view row;
  while (line(row)) {
    std::vector<std::string_view> fields;
    for (std::size_t tab; (tab = row.find('\t')) != std::string_view::npos; row.remove_prefix(tab + 1)) {
      fields.push_back(row.substr(0, tab));
    }
    fields.push_back(row);
    if (fields.size() != 4) return false;
    const auto kind = std::find(std::begin(kKindWords), std::end(kKindWords), fields[0]);
    if (kind == std::end(kKindWords)) return false;
    Step step{static_cast<Step::Kind>(kind - std::begin(kKindWords)), {}, {}, {}};
    if (!Unescaped(fields[1], step.from) || !Unescaped(fields[2], step.to) || !Unescaped(fields[3], step.name)) {
      return false;
    }
    if (!PackagingWouldWrite(step)) return false;
    steps.push_back(std::move(step));
  }
  return text.empty();
}

// Writes the journal whole and onto the disk itself before it takes its name.
void WriteJournal(common::Disk& disk, const std::vector<Step>& steps) {
  const std::string text = JournalText(steps);
  disk.Delete(kJournalWork);  // left by a run that was killed
  std::unique_ptr<common::DiskFile> file;
  // The journal is packaging's own: a failure to write it is told as the
  // album's, which is then not made.
  common::Checked(disk.CreateNew(kJournalWork, common::kNewFileBits, file), "Album", common::IoStep::kNewEntry);
  int code = file->Write(text.data(), text.size());
  if (code == 0) code = file->Sync();
  const int closed = file->Close();
  if (code == 0) code = closed;
  if (code == 0) code = disk.Move(kJournalWork, kPackagingJournal);
  if (code != 0) {
    disk.Delete(kJournalWork);
    throw common::IoError(code, "Album", common::IoStep::kNewEntry);
  }
}

// The journal's steps; false when there is no journal. One that can't be
// read raises.
bool ReadJournal(common::Disk& disk, std::vector<Step>& steps) {
  std::unique_ptr<common::DiskFile> file;
  const int code = disk.OpenRead(kPackagingJournal, file);
  if (Missing(code)) return false;
  common::Checked(code, kPackagingJournal);
  std::string text;
  char buffer[1 << 16];
  for (;;) {
    std::size_t got = 0;
    common::Checked(file->Read(buffer, sizeof buffer, got), kPackagingJournal);
    if (got == 0) break;
    text.append(buffer, got);
  }
  file->Close();
  if (!ParseJournal(text, steps)) {
    throw std::runtime_error("albumsmith: the journal " + std::string(kPackagingJournal) +
                             " of a packaging that was stopped midway can't be read; move Album, images and "
                             "thumbs back by hand, then delete it");
  }
  return true;
}

// Copies of files, made in batches: each file's bytes go to a new hidden
// work file beside its copy (named as common::CopyFile names it, which the
// undoing knows), the work files of a batch are brought onto the disk
// together, each on a thread of its own (the file system commits them in
// one go, where one after the other each would wait for its own commit),
// and then take their copies' names, none over an existing entry. A copy
// that can't be made raises; the work files not yet named are deleted.
class CopyBatch {
 public:
  explicit CopyBatch(common::Disk& disk) : disk_(disk) {}
  ~CopyBatch() { Drop(); }
  CopyBatch(const CopyBatch&) = delete;
  CopyBatch& operator=(const CopyBatch&) = delete;

  // Gives 0 or the code of the failure, as common::Disk::Copy does; the copy
  // is whole only after Finish().
  int Add(const std::string& source, const std::string& folder, const std::string& name) {
    FileStatus status;
    if (const int code = disk_.Status(source, status); code != 0) return code;
    if (status.kind != FileStatus::Kind::File) return common::kAccessDenied;
    const std::string target = ListedName(folder, name);
    FileStatus existing;
    if (const int look = disk_.Status(target, existing); look != common::kFileNotFound) {
      return look == 0 ? common::kAlreadyExists : look;
    }
    std::unique_ptr<common::DiskFile> in;
    if (const int code = disk_.OpenRead(source, in); code != 0) return code;
    Pending pending{{}, target, nullptr};
    for (int attempt = 0;; ++attempt) {
      pending.work = ListedName(folder, common::NewWorkFileName(name));
      const int code = disk_.CreateNew(pending.work, status.permissions, pending.file);
      if (code == 0) break;
      if (code != common::kAlreadyExists || attempt == 8) return code;
    }
    pending_.push_back(std::move(pending));
    common::DiskFile& out = *pending_.back().file;
    for (;;) {
      std::size_t got = 0;
      if (const int code = in->Read(buffer_, sizeof buffer_, got); code != 0) return code;
      if (got == 0) break;
      if (const int code = out.Write(buffer_, got); code != 0) return code;
    }
    in->Close();
    return pending_.size() >= kBatch ? Finish() : 0;
  }

  // Brings the batch onto the disk and names its copies; 0 or the code of
  // the first failure.
  int Finish() {
    if (pending_.empty()) return 0;
    std::vector<int> codes(pending_.size(), 0);
    {
      std::atomic<std::size_t> next{0};
      const auto sync = [&] {
        for (std::size_t k; (k = next++) < pending_.size();) codes[k] = pending_[k].file->Sync();
      };
      std::vector<std::thread> threads;
      for (std::size_t t = 1; t < std::min(pending_.size(), kThreads); ++t) threads.emplace_back(sync);
      sync();
      for (std::thread& thread : threads) thread.join();
    }
    for (std::size_t k = 0; k < codes.size(); ++k) {
      if (codes[k] != 0) {
        failed_ = pending_[k].target;
        return codes[k];
      }
    }
    while (!pending_.empty()) {
      Pending& pending = pending_.front();
      failed_ = pending.target;
      if (const int code = pending.file->Close(); code != 0) return code;
      pending.file.reset();
      if (const int code = disk_.Move(pending.work, pending.target); code != 0) return code;
      pending_.pop_front();
    }
    failed_.clear();
    return 0;
  }

  // The copy that the last failure of Finish() concerns.
  const std::string& Failed() const { return failed_; }

 private:
  static constexpr std::size_t kBatch = 64;
  static constexpr std::size_t kThreads = 16;

  struct Pending {
    std::string work, target;
    std::unique_ptr<common::DiskFile> file;
  };

  // The work files not named yet go.
  void Drop() {
    for (Pending& pending : pending_) {
      if (pending.file) pending.file->Close();
      pending.file.reset();
      disk_.Delete(pending.work);
    }
    pending_.clear();
  }

  common::Disk& disk_;
  std::string failed_;
  std::deque<Pending> pending_;
  char buffer_[1 << 16];
};

// Doing and undoing the steps. Both look at the disk as it is, so that they
// take up from wherever an earlier run stopped (killed, power lost): a step
// done already is passed over, a step not done is not undone.
class Steps {
 public:
  Steps(common::Disk& disk, const Progress& progress, std::size_t total)
      : disk_(disk), progress_(progress), total_(total), copies_(disk) {}

  // The first entry of thumbs, looked for meanwhile on other threads.
  void FirstFrom(std::unique_ptr<common::FirstEntrySearch>* first) { first_ = first; }

  // The copies made so far brought onto the disk and named; a failure raises.
  void FinishCopies() {
    if (const int code = copies_.Finish(); code != 0) {
      throw common::IoError(code, copies_.Failed(), common::IoStep::kNewEntry);
    }
  }

  void Do(const Step& step) {
    switch (step.kind) {
      case Step::Kind::Folder:
        if (const int code = disk_.MakeFolder(step.to); code != 0) {
          if (code != common::kAlreadyExists || LookAt(disk_, step.to) != Look::Folder) {
            throw common::IoError(code, step.to);
          }
        }
        break;
      case Step::Kind::Copy:
        if (!step.name.empty()) {
          CopyEntry(step.from, step.to, step.name);
        } else {
          // The first entry of the folder (moved into the album already
          // when a stopped run is finished).
          const std::string from = Exists(disk_, step.from) ? step.from : "Album/" + step.from;
          std::pair<int, std::string> first;
          if (first_ != nullptr && *first_ && from == step.from) {
            // The copies so far brought onto the disk while the name is
            // still being looked for, rather than after it; then this
            // thread reads what is left of the folder rather than wait.
            if (!(*first_)->Ready()) FinishCopies();
            first.first = (*first_)->Finish(first.second);
            first_->reset();
          } else {
            first.first = disk_.FirstEntry(from, first.second);
          }
          if (first.first != 0 && !Missing(first.first)) throw common::IoError(first.first, from);
          if (!first.second.empty()) CopyEntry(from, step.to, first.second);
        }
        break;
      case Step::Kind::Copies:
        for (const std::string& name : Entries(disk_, step.from, true)) {
          if (IsDots(name)) continue;
          CopyEntry(step.from, step.to, name);
          OneMore();
        }
        break;
      case Step::Kind::Tree:
        MoveTree(step.from, step.to);
        OneMore();
        break;
      case Step::Kind::Move:
        // Moved already by a run that was stopped: no error.
        if (Exists(disk_, ListedName("", step.from))) {
          common::Checked(disk_.Move(ListedName("", step.from), ListedName("Album", step.to)), step.from);
        }
        OneMore();
        break;
    }
  }

  // Undoes `step`; false when some of it can't be undone (the entry then
  // stays in the album, where it is not lost).
  bool Undo(const Step& step) {
    switch (step.kind) {
      case Step::Kind::Folder: {
        const int code = disk_.RemoveFolder(step.to);
        return code == 0 || Missing(code);
      }
      case Step::Kind::Copy: {
        if (step.name.empty()) return UndoFirstCopy(step.from, step.to);
        bool undone = DeleteWorkFiles(step.to, {step.name});
        const std::string copy = ListedName(step.to, step.name);
        if (Exists(disk_, copy) && SourceStays(step.from, step.name) && disk_.Delete(copy) != 0) undone = false;
        return undone;
      }
      case Step::Kind::Copies: {
        if (LookAt(disk_, step.to) != Look::Folder) return true;
        std::unordered_set<std::string> sources;
        for (std::string& name : Entries(disk_, step.from, false)) sources.insert(std::move(name));
        bool undone = DeleteWorkFiles(step.to, sources);
        for (const std::string& name : Entries(disk_, step.to, false)) {
          if (IsDots(name) || !sources.count(name)) continue;
          if (disk_.Delete(ListedName(step.to, name)) != 0) undone = false;
        }
        return undone;
      }
      case Step::Kind::Tree: {
        if (!Exists(disk_, step.to)) return true;
        if (!Exists(disk_, step.from)) return disk_.Move(step.to, step.from) == 0;
        // Moved entry by entry: each goes back.
        bool undone = true;
        for (const std::string& name : Entries(disk_, step.to, false)) {
          if (IsDots(name)) continue;
          if (disk_.Move(ListedName(step.to, name), ListedName(step.from, name)) != 0) undone = false;
        }
        return disk_.RemoveFolder(step.to) == 0 && undone;
      }
      case Step::Kind::Move: {
        const std::string moved = ListedName("Album", step.to);
        if (!Exists(disk_, moved) || Exists(disk_, ListedName("", step.from))) return true;
        return disk_.Move(moved, ListedName("", step.from)) == 0;
      }
    }
    return true;
  }

 private:
  void OneMore() {
    if (progress_) progress_(std::min(++done_, total_), total_);
  }

  // Copies a listed entry unless its copy is there; a failure raises, but a
  // folder is passed over, since only files are copied, and so are "." and
  // "..".
  void CopyEntry(const std::string& from, const std::string& to, const std::string& name) {
    if (IsDots(name)) return;
    const std::string source = ListedName(from, name);
    const std::string target = ListedName(to, name);
    const int code = copies_.Add(source, to, name);
    if (code == 0) return;
    if (code == common::kAlreadyExists && LookAt(disk_, target) == Look::File) return;  // copied before a stop
    const Look look = LookAt(disk_, source);
    if (look == Look::Folder) return;
    // A source that is there and a plain file: the copy failed on its way
    // into the album (a full disk, a folder that takes no new file, an entry
    // of the name already there), which names the copy. Else the source.
    if (look == Look::File && code != common::kFileNotFound && code != 1117) {
      throw common::IoError(code, target, common::IoStep::kNewEntry);
    }
    throw common::IoError(code, source);
  }

  // Moves the folder `from` to `to` in one step where it can; where it
  // can't (another file system, say), entry by entry into a new `to`. A
  // failure raises.
  void MoveTree(const std::string& from, const std::string& to) {
    const Look source = LookAt(disk_, from);
    if (source == Look::Missing) return;  // moved before a stop
    if (!Exists(disk_, to)) {
      if (disk_.Move(from, to) == 0) return;
      common::Checked(disk_.MakeFolder(to), to);
    }
    for (const std::string& name : Entries(disk_, from, true)) {
      if (IsDots(name)) continue;
      common::Checked(disk_.Move(ListedName(from, name), ListedName(to, name)), ListedName(from, name));
    }
    disk_.RemoveFolder(from);
  }

  // Deletes the copy of the first entry of `from` in `to` (the album's own
  // folder), which its name tells among the album pages and folders there:
  // an entry of `from`; and its copy's work file.
  bool UndoFirstCopy(const std::string& from, const std::string& to) {
    bool undone = true;
    for (const std::string& name : Entries(disk_, to, false)) {
      if (IsDots(name) || name == "index.html" || name == "slideshow.html" || name == "index_2.html" ||
          name == "slideshow_2.html") {
        continue;
      }
      const std::string of = CopiedNameOf(name);
      const std::string entry = ListedName(to, name);
      if (LookAt(disk_, entry) != Look::File || !SourceStays(from, of.empty() ? name : of)) continue;
      if (disk_.Delete(entry) != 0) undone = false;
    }
    return undone;
  }

  // Whether the entry `name` whose copy is to go is still in `from` (or, for
  // the one thumbnail, in the album's thumbs, where it moved).
  bool SourceStays(const std::string& from, const std::string& name) {
    return Exists(disk_, ListedName(from, name)) || Exists(disk_, ListedName("Album/" + from, name));
  }

  // Deletes the work files in `folder` of copies of the entries `names`
  // that a stopped run left; false when one stays.
  bool DeleteWorkFiles(const std::string& folder, const std::unordered_set<std::string>& names) {
    bool deleted = true;
    for (const std::string& name : Entries(disk_, folder, false)) {
      const std::string of = CopiedNameOf(name);
      if (of.empty() || !names.count(of)) continue;
      const std::string work = ListedName(folder, name);
      if (LookAt(disk_, work) == Look::File && disk_.Delete(work) != 0) deleted = false;
    }
    return deleted;
  }

  common::Disk& disk_;
  const Progress& progress_;
  std::size_t total_;
  std::size_t done_ = 0;
  CopyBatch copies_;
  std::unique_ptr<common::FirstEntrySearch>* first_ = nullptr;
};

// Every step undone, the last first; false when some can't be.
bool UndoAll(common::Disk& disk, const std::vector<Step>& steps) {
  const Progress none;
  Steps undo(disk, none, 0);
  bool undone = true;
  for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
    if (!undo.Undo(*step)) undone = false;
  }
  return undone;
}

// The steps of a packaging of the folder as it is now, from the creation of
// `Album` on; the progress's total of them in `total`.
std::vector<Step> PlanSteps(std::string_view secondaryAlbumPage, common::Disk& disk, std::size_t& total) {
  using Kind = Step::Kind;
  std::vector<Step> steps = {{Kind::Folder, {}, "Album", {}},
                             {Kind::Folder, {}, "Album/restools", {}},
                             {Kind::Folder, {}, "Album/res", {}}};
  total = 0;
  // The button images and the style folder, copied: they stay for the next
  // album.
  for (const char* folder : {"restools", "res"}) {
    for (const std::string& name : Entries(disk, folder, true)) total += IsDots(name) ? 0 : 1;
    steps.push_back({Kind::Copies, folder, std::string("Album/") + folder, {}});
  }
  // The pictures with their pages, and the thumbnails: each folder moves
  // whole into Album; a folder reached through a link is not ours to empty,
  // its files are copied and it stays as it is.
  for (const char* folder : {"images", "thumbs"}) {
    const std::string into = std::string("Album/") + folder;
    // One thumbnail into Album itself: the entry after "." and ".." of
    // thumbs, found when the step comes (a read of the whole folder, done
    // meanwhile on another thread).
    if (folder == std::string_view("thumbs")) steps.push_back({Kind::Copy, "thumbs", "Album", {}});
    bool link = false;
    const Look look = LookAt(disk, folder, &link);
    if (look == Look::Folder && !link) {
      steps.push_back({Kind::Tree, folder, into, {}});
      ++total;
      continue;
    }
    steps.push_back({Kind::Folder, {}, into, {}});
    if (look == Look::Folder) {
      for (const std::string& name : Entries(disk, folder, true)) total += IsDots(name) ? 0 : 1;
      steps.push_back({Kind::Copies, folder, into, {}});
    }
  }
  // The album pages; a page never written is passed over.
  std::vector<std::string_view> pages;
  if (!secondaryAlbumPage.empty()) pages = {"index_2.html", "slideshow_2.html"};
  pages.insert(pages.end(), {"index.html", "slideshow.html"});
  for (const std::string_view page : pages) {
    const std::string onDisk = PageOnDisk(disk, page);
    if (onDisk.empty()) continue;
    steps.push_back({Kind::Move, onDisk, std::string(page), {}});
    ++total;
  }
  return steps;
}

// Runs the steps after the journal, with their count in the progress.
void DoAll(common::Disk& disk, const std::vector<Step>& steps, const Progress& progress, std::size_t total,
           std::unique_ptr<common::FirstEntrySearch>* first = nullptr) {
  Steps doing(disk, progress, total);
  doing.FirstFrom(first);
  for (const Step& step : steps) doing.Do(step);
  doing.FinishCopies();
}

}  // namespace

bool RecoverPackaging(common::Disk& disk) {
  std::vector<Step> steps;
  // (A journal's work file without a journal is deleted by the next
  // packaging, which writes its own there.)
  if (!ReadJournal(disk, steps)) return false;
  // Every entry back where it was, copies deleted, the new folders removed;
  // where something can't be taken back (a read-only copy, which only the
  // run that made it may delete), the packaging is finished instead.
  if (!UndoAll(disk, steps)) {
    try {
      DoAll(disk, steps, {}, 0);
    } catch (const common::IoError& error) {
      throw std::runtime_error(
          "albumsmith: a packaging was stopped midway, and it can neither be put back nor finished (" +
          common::IoErrorMessage(error.code()) + (error.file().empty() ? "" : ": " + error.file()) +
          "); nothing is lost: the pictures and thumbnails are in Album or in images and thumbs. Fix that, "
          "then run again");
    }
  }
  common::Checked(disk.Delete(kPackagingJournal), kPackagingJournal);
  return true;
}

void PackageAlbum(std::string_view secondaryAlbumPage, common::Disk& disk, const Progress& progress) {
  // What a packaging that was stopped midway left is put back first.
  RecoverPackaging(disk);
  // The one thumbnail's name is looked for from here on, while the rest is
  // planned and the journal and the copies are written and synced: reading a
  // folder of 50,000 thumbnails takes longer than all of those. Nothing
  // before the copy changes thumbs.
  std::unique_ptr<common::FirstEntrySearch> first = disk.StartFirstEntry("thumbs");
  common::RemoveLeftoverWorkFiles(disk, "", kWorkStem);
  // Look before acting: an album that can't be cleared would only make the
  // creation of "Album" fail after the old pages were deleted.
  RefuseAnAlbumThatWouldStay(disk);
  // 2. Clear an earlier album (res is the album's style folder: it stays,
  // and is copied as restools is).
  Clear(disk, "Album");

  // 3. to 10. All or nothing: the new Album first, then the journal of what
  // follows, so that a run stopped anywhere after is put back by the next.
  std::size_t total = 0;
  const std::vector<Step> steps = PlanSteps(secondaryAlbumPage, disk, total);
  common::Checked(disk.MakeFolder("Album"), "Album", common::IoStep::kNewEntry);
  try {
    WriteJournal(disk, steps);
  } catch (...) {
    disk.RemoveFolder("Album");
    throw;
  }
  try {
    DoAll(disk, steps, progress, total, &first);
    // Done once the journal is gone.
    common::Checked(disk.Delete(kPackagingJournal), kPackagingJournal);
  } catch (...) {
    // A failure puts everything back and then raises; what can't be put
    // back stays in the journal for the next run.
    if (UndoAll(disk, steps)) disk.Delete(kPackagingJournal);
    throw;
  }
}

}  // namespace albumsmith
