#include "extract_addresses.h"

#include <sched.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "byte_scan.h"
#include "huge_pages.h"
#include "mutex.h"
#include "shared_address_table.h"

// The scan looks at sixteen bytes at a time with the SSE2 instructions,
// which every x86-64 processor has.
#if !defined(__SSE2__)
#error "the address scan needs SSE2"
#endif

namespace mailsieve {

namespace {

constexpr char kAt = kAtSign;

// A byte after which a field starts: a separator or a line end.
bool OpensField(char c) { return IsSeparator(c) || c == '\r' || c == '\n'; }

// The blocks of a text, each read into a buffer after `head` bytes of room
// for what the last block leaves over. With `ahead`, from the second block
// on, a thread of its own reads the next block into a second buffer while
// the caller looks at this one: on a processor with two cores, the kernel's
// copy of the file's bytes and the scan go on side by side, and the reading
// thread finds where a Ctrl-Z ends the text, so that it reads no further.
// Without, one buffer takes every block, and the caller finds the Ctrl-Z
// (FindsEnd false): the scan looks for it on its pass over the bytes.
class BlockReader {
 public:
  BlockReader(ByteSource& source, std::size_t head, std::size_t blockSize, std::size_t slack, bool ahead)
      : source_(source),
        head_(head),
        blockSize_(blockSize),
        ahead_(ahead),
        bufferBytes_(head + blockSize + slack),
        memory_(static_cast<char*>(AllocateHuge(Buffers() * bufferBytes_))),
        buffers_{memory_, memory_ + (Buffers() - 1) * bufferBytes_} {
    // The scan's vectors may reach a little past a block's end: never into
    // bytes that were not written.
    std::memset(memory_, 0, Buffers() * bufferBytes_);
  }
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;
  ~BlockReader() {
    {
      const MutexLock lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    FreeHuge(memory_, Buffers() * bufferBytes_);
  }

  // The buffer that the next call of Next gives: its head may be filled
  // meanwhile (the block goes after it). Without reading ahead, it is the
  // one buffer, read into after its head.
  char* Upcoming() const { return buffers_[1 - current_]; }

  // Whether the blocks given end at a Ctrl-Z (ReadTextBlock's findEnd).
  bool FindsEnd() const { return ahead_; }

  // Waits for the next block and gives it, with its buffer in `buffer`; the
  // buffer given before is read into again. Raises what reading raised.
  TextBlock Next(char*& buffer) {
    const int next = 1 - current_;
    if (!started_) {
      started_ = true;
      blocks_[next] = ReadTextBlock(source_, buffers_[next] + head_, blockSize_, FindsEnd());
      // A text of one block needs no thread.
      if (ahead_ && !blocks_[next].ended) {
        {
          const MutexLock lock(mutex_);  // (before the thread starts, for the analysis)
          held_[next] = true;
        }
        thread_ = std::thread([this, free = current_] { Run(free); });
      }
    } else if (thread_.joinable()) {
      MutexLock lock(mutex_);
      held_[current_] = false;
      changed_.notify_all();
      while (!held_[next]) lock.Wait(changed_);
      if (errors_[next]) std::rethrow_exception(errors_[next]);
    } else {
      blocks_[next] = ReadTextBlock(source_, buffers_[next] + head_, blockSize_, FindsEnd());
    }
    current_ = next;
    buffer = buffers_[next];
    return blocks_[next];
  }

 private:
  // The reading thread: fills each buffer that the caller has let go of, in
  // turn, until the text ends, reading fails or the caller stops.
  void Run(int buffer) {
    for (;;) {
      {
        MutexLock lock(mutex_);
        while (!stop_ && held_[buffer]) lock.Wait(changed_);
        if (stop_) return;
      }
      TextBlock block;
      std::exception_ptr error;
      try {
        block = ReadTextBlock(source_, buffers_[buffer] + head_, blockSize_, FindsEnd());
      } catch (...) {
        error = std::current_exception();
      }
      {
        const MutexLock lock(mutex_);
        blocks_[buffer] = block;
        errors_[buffer] = error;
        held_[buffer] = true;
      }
      changed_.notify_all();
      if (error || block.ended) return;
      buffer = 1 - buffer;
    }
  }

  // Two buffers where one is read into while the other is looked at.
  std::size_t Buffers() const { return ahead_ ? 2 : 1; }

  ByteSource& source_;
  const std::size_t head_;
  const std::size_t blockSize_;
  const bool ahead_;
  // The buffers in one piece of memory; from a megabyte on, on huge pages
  // where the system gives them: a megabyte of small pages costs hundreds of
  // page faults, and in a virtual machine each may take tens of
  // microseconds.
  const std::size_t bufferBytes_;
  char* const memory_;
  char* const buffers_[2];
  // A buffer's block is written by the reading thread before it sets the
  // buffer's held_, under the mutex, and read by the caller after it has
  // seen held_ set, until it clears it: held_ hands the block over. Without
  // the thread, the caller alone reads them.
  TextBlock blocks_[2];
  Mutex mutex_;
  std::exception_ptr errors_[2] GUARDED_BY(mutex_);
  bool held_[2] GUARDED_BY(mutex_) = {false, false};  // the buffer holds a block the caller has not let go of
  bool stop_ GUARDED_BY(mutex_) = false;
  int current_ = 1;                // the buffer given last
  bool started_ = false;
  std::condition_variable changed_;  // a buffer is held or let go of, or the reading stops
  std::thread thread_;
};

}  // namespace

std::size_t ProcessorsFree() {
  const unsigned online = std::thread::hardware_concurrency();
  const std::size_t processors = ProcessorsAllowed();
  double load = 0;
  if (processors <= 1 || getloadavg(&load, 1) != 1) return 1;
  // The load is the whole system's: a process held to some of the
  // processors (taskset, a container's share) counts its part of it,
  // as though the load were spread evenly.
  if (online > processors) load = load * static_cast<double>(processors) / online;
  // The second thread while the load is below processors - 0.5, the third
  // below processors - 1.5, and so on.
  const double threads = std::ceil(static_cast<double>(processors) - load + 1.5) - 1;
  return threads < 1 ? 1 : std::min<std::size_t>(processors, static_cast<std::size_t>(threads));
}

namespace {

using BlockSink = FunctionRef<void(const TextBlock& block)>;

// The block, read without looking for a Ctrl-Z, into `text`, as it is with
// the first Ctrl-Z ending it.
TextBlock EndedAtMark(TextBlock block, const char* text) {
  if (const void* mark = std::memchr(text, scan::kEndMark, block.read)) {
    block.text = static_cast<std::size_t>(static_cast<const char*>(mark) - text);
    block.ended = true;
  }
  return block;
}

#if defined(MAILSIEVE_WIDE_SCAN)
inline scan::RunAround WideRun(const char* text, std::size_t at, std::size_t end, char* atSign) {
  return scan::FoldRunAroundWide(text, at, end, atSign);
}
#else
inline scan::RunAround WideRun(const char* text, std::size_t at, std::size_t end, char* atSign) {
  return scan::FoldRunAround(text, at, end, atSign);
}
#endif

// FindTextAddresses's scan: `read` is told of each block read; with `stop`,
// the scan ends early once it is set (looked at after each block). With
// kWide, the runs around the at signs are found and folded 64 bytes at a
// time (scan::FoldRunAroundWide, where the processor runs it). `found` is
// called as its own type: a big text's parts hand each address straight on
// to the table (a dense text has millions, and each call through a
// FunctionRef is one more jump the processor cannot see through); the
// other scans give an AddressSink.
template <bool kWide, typename Sink>
void ScanTextOf(ByteSource& source, Sink& found, BlockSink read, std::size_t blockSize, bool readAhead,
                const std::atomic<bool>* stop) {
  blockSize = std::max(blockSize, kSmallestBlock);
  constexpr std::size_t kMostOnLeft = kAddressCapacity - 2;
  // Runs are looked at sixteen bytes at a time, which may reach that far
  // beyond them on either side.
  constexpr std::size_t kVector = 16;
  // Before the bytes not yet looked at, the buffer keeps the 79 bytes that an
  // address may grow leftwards over and the byte before them, which tells
  // whether a field starts there, and room for a vector more; before the
  // text they are line ends.
  constexpr std::size_t kBefore = kAddressCapacity + kVector;
  // An at sign is looked at once the 79 bytes of its address's right part
  // and the byte after them are read, or at the end of the text.
  constexpr std::size_t kAfter = kAddressCapacity + 1;
  constexpr std::size_t kHead = kBefore + kAfter;  // the most that is kept
  BlockReader reader(source, kHead, blockSize, kVector, readAhead && ProcessorsAllowed() > 1);
  // Where the reader leaves the Ctrl-Z to the scan, the search for the at
  // signs stops at a Ctrl-Z too: one pass over the bytes finds both, and the
  // bytes it passes over (an address's run, the byte that ends it, the bytes
  // kept for the next block) are looked at for one on the way.
  const bool scanFindsEnd = !reader.FindsEnd();
  static const scan::AtSignFinder findAtSignOnly = scan::WidestAtSignFinder(false);
  static const scan::AtSignFinder findAtSignOrEnd = scan::WidestAtSignFinder(true);
  const scan::AtSignFinder findAtSign = scanFindsEnd ? findAtSignOrEnd : findAtSignOnly;
  std::memset(reader.Upcoming() + kHead - kBefore, '\n', kBefore);

  // As in the reference pass FindLineAddresses: the address is folded around
  // its at sign while it grows, with room for whole vectors on both sides.
  char folded[2 * (kAddressCapacity + kVector)];
  char* const atSign = folded + kAddressCapacity + kVector;
  *atSign = kAt;

  std::size_t kept = kBefore;  // bytes at the front of the buffer, kept from the last block
  std::size_t from = kBefore;  // the first byte not looked at yet
  std::size_t search = 0;      // at signs before it are passed over
  bool inRun = false;          // the run that ended the last address goes on at `from`
  bool resumeAtStop = false;   // and the search goes on at the at sign that ends it
  bool ended = false;
  while (!ended) {
    char* buffer = nullptr;
    TextBlock block = reader.Next(buffer);
    // The kept bytes stand just before the block.
    char* const buf = buffer + kHead - kept;
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      if (scanFindsEnd) block = EndedAtMark(block, buf + kept);
      read(block);
      break;
    }
    ended = block.ended;
    std::size_t end = kept + block.text;
    // A Ctrl-Z at `mark` ends the text there.
    const auto endAt = [&](std::size_t mark) {
      end = mark;
      ended = true;
    };
    // The bytes kept for the next block are looked at for a Ctrl-Z now (the
    // search for at signs stops before them): a Ctrl-Z there ends the text,
    // and the at signs before it are looked at in this block. One before
    // them, which the search meets first, ends the text there instead.
    if (scanFindsEnd && !ended) {
      if (const void* mark = std::memchr(buf + end - kAfter, scan::kEndMark, kAfter)) {
        endAt(static_cast<std::size_t>(static_cast<const char*>(mark) - buf));
      }
    }
    std::size_t pos = from;
    if (inRun) {
      while (pos < end && AddressCharacter(buf[pos]) != 0) ++pos;
      if (scanFindsEnd && pos < end && buf[pos] == scan::kEndMark) endAt(pos);
      if (pos < end || ended) {
        inRun = false;
        search = pos + (resumeAtStop && pos < end && buf[pos] == kAt ? 0 : 1);
      }
    }
    std::size_t last = ended ? end : end - kAfter;  // at signs before it are looked at now
    if (!inRun) pos = std::max(pos, search);
    while (!inRun && pos < last) {
      const std::size_t at = static_cast<std::size_t>(findAtSign(buf + pos, buf + last) - buf);
      pos = at;
      if (at >= last) break;
      if (scanFindsEnd && buf[at] == scan::kEndMark) {
        endAt(at);
        last = at;
        break;
      }

      // Leftwards over the kept bytes at most: they hold 79 and the one before.
      const scan::RunAround run = kWide ? WideRun(buf, at, end, atSign) : scan::FoldRunAround(buf, at, end, atSign);
      const std::size_t left = run.left;
      const std::size_t right = run.right;
      const bool fits = at - left <= kMostOnLeft;
      const std::size_t room = fits ? kAddressCapacity - 1 - (at - left) : 0;
      if (scanFindsEnd && right < end && buf[right] == scan::kEndMark) {
        endAt(right);
        last = right;
      }
      const std::size_t rightPart = std::min(right - at - 1, room);
      // An address with nothing on the left of its at sign (but full stops,
      // which are dropped) does not use up the at sign that ended it: the
      // search goes on there ("@ann@p1.q2" gives ann@p1.q2).
      bool nothingOnLeft = fits;
      for (std::size_t k = left; nothingOnLeft && k < at; ++k) nothingOnLeft = buf[k] == '.';
      // A run that reaches the end of what is read goes on in the next block;
      // it is longer than any field that is dropped.
      if (right == end && !ended) {
        inRun = true;
        resumeAtStop = nothingOnLeft;
      } else {
        search = right + (nothingOnLeft && right < end && buf[right] == kAt ? 0 : 1);
        pos = search;
      }
      if (!fits) continue;
      if (right - left + 1 < kShortestField && right < end && IsSeparator(buf[right]) && OpensField(buf[left - 1])) {
        continue;
      }
      const char* first = atSign - (at - left);
      const char* stop = atSign + 1 + rightPart;
      while (first < atSign && *first == '.') ++first;
      while (stop > atSign + 1 && stop[-1] == '.') --stop;
      if (first < atSign && stop > atSign + 1) found(std::string_view(first, static_cast<std::size_t>(stop - first)));
    }
    if (scanFindsEnd) {
      block.text = end - kept;
      block.ended = ended;
    }
    read(block);
    if (ended) break;
    // Keep what the next block's at signs may need to look back at.
    const std::size_t resume = inRun ? end : std::max(pos, last);
    const std::size_t keepFrom = resume - kBefore;
    kept = end - keepFrom;
    // (In the one buffer, a short block's kept bytes may overlap their place.)
    std::memmove(reader.Upcoming() + kHead - kept, buf + keepFrom, kept);
    from = resume - keepFrom;
    search = search > keepFrom ? search - keepFrom : 0;
  }
}

template <typename Sink>
void ScanText(ByteSource& source, Sink& found, BlockSink read, std::size_t blockSize, bool readAhead,
              const std::atomic<bool>* stop) {
#if defined(MAILSIEVE_WIDE_SCAN)
  static const bool wide = scan::WideRunsAround();
#else
  constexpr bool wide = false;
#endif
  if (wide) {
    ScanTextOf<true>(source, found, read, blockSize, readAhead, stop);
  } else {
    ScanTextOf<false>(source, found, read, blockSize, readAhead, stop);
  }
}

}  // namespace

void FindTextAddresses(ByteSource& source, AddressSink found, const ProgressSink& progress, std::size_t blockSize,
                       bool readAhead) {
  std::uint64_t total = 0;
  ScanText(
      source, found,
      [&](const TextBlock& block) {
        total += block.read;
        if (progress) progress(total);
      },
      blockSize, readAhead, nullptr);
}

namespace {

// The first byte from `from` on, within a few tens of kilobytes, that is
// neither an address character nor an at sign: no address grows leftwards
// over it, and the at signs after it are taken or passed over whatever came
// before it (the chain of at signs that an address's right run passes over
// ends there). False when there is none so near: a run longer than that, or
// the text's end. It is looked for a few kilobytes at a time.
bool FindCut(PlacedSource& source, std::uint64_t from, std::uint64_t& cut) {
  constexpr std::size_t kLookAt = std::size_t{4} << 10;
  constexpr std::size_t kLookFor = std::size_t{64} << 10;
  char window[kLookAt];
  for (std::uint64_t at = from; at < from + kLookFor;) {
    const std::size_t got = source.ReadAt(at, window, kLookAt);
    if (got == 0) return false;
    for (std::size_t k = 0; k < got; ++k) {
      if (window[k] != kAt && AddressCharacter(window[k]) == 0) {
        cut = at + k;
        return true;
      }
    }
    at += got;
  }
  return false;
}

// The processors that the threads of a run in parts run on at first. This
// machine's kernel starts a thread on its starter's processor, where it
// waits until the starter's turn ends (2 to 4 ms), and leaves a thread woken
// by one that runs on on that one's processor while another stands idle
// (measured: the two threads of a run on two processors shared one for most
// of the run in most runs, and took half again as long, until a wait for
// the table's growth happened to move one). So each thread, as it starts
// (while the caller waits a moment), looks where it runs: on a processor
// that another of the run's threads holds, it moves itself onto the next
// that none holds, in turn from the caller's, and may then run anywhere the
// process may again (where other work holds that processor, the kernel
// moves it on as it would).
class Spread {
 public:
  Spread() {
    CPU_ZERO(&allowed_);
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    const int here = sched_getcpu();
    // In turn from the caller's processor on.
    std::vector<int> after, before;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
      if (CPU_ISSET(cpu, &allowed_)) (cpu > here ? after : before).push_back(cpu);
    }
    order_ = std::move(after);
    order_.insert(order_.end(), before.begin(), before.end());
    const MutexLock lock(mutex_);
    held_.assign(order_.size(), false);
    Hold(here);
  }

  // On each thread but the caller's as it starts: moves it where it should
  // run, and tells the caller.
  void MoveOnto() {
    {
      const MutexLock lock(mutex_);
      const int here = sched_getcpu();
      if (!Hold(here)) {
        const auto free = std::find(held_.begin(), held_.end(), false);
        if (free != held_.end()) {
          *free = true;
          cpu_set_t one;
          CPU_ZERO(&one);
          CPU_SET(order_[static_cast<std::size_t>(free - held_.begin())], &one);
          // Hints: where either fails, the thread runs where the kernel
          // puts it.
          if (sched_setaffinity(0, sizeof one, &one) == 0) sched_setaffinity(0, sizeof allowed_, &allowed_);
        }
      }
      ++moved_;
    }
    changed_.notify_all();
  }

  // On the caller's thread: waits until `threads` threads started have
  // looked where they run. Its processor is free meanwhile for each to start
  // on and move from.
  void WaitForMoves(std::size_t threads) {
    MutexLock lock(mutex_);
    while (moved_ < threads) lock.Wait(changed_);
  }

 private:
  // Takes `cpu` for a thread of the run: false where another holds it (or
  // it is not known).
  bool Hold(int cpu) REQUIRES(mutex_) {
    const auto at = std::find(order_.begin(), order_.end(), cpu);
    if (at == order_.end()) return false;
    const auto k = static_cast<std::size_t>(at - order_.begin());
    if (held_[k]) return false;
    held_[k] = true;
    return true;
  }

  cpu_set_t allowed_;
  std::vector<int> order_;  // the processors allowed, in turn from the caller's
  Mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> held_ GUARDED_BY(mutex_);  // by a thread of the run, as order_
  std::size_t moved_ GUARDED_BY(mutex_) = 0;
};

// FindTextAddressesInParts, for a sink of either type.
template <typename Sink>
std::size_t ScanParts(PlacedSource& source, std::span<const std::uint64_t> cutsNear, std::size_t threads,
                      Sink& found, FunctionRef<void(std::size_t thread)> ended,
                      FunctionRef<bool(std::size_t taken)> kept, FunctionRef<void()> dropOthers,
                      const ProgressSink& progress, std::size_t blockSize) {
  threads = std::max<std::size_t>(threads, 1);
  // Where each part after the first starts: a cut (see FindCut) after the
  // last one. The at signs before a cut are the part's before it, looked at
  // with the text ending after the cut's byte (which may close a field), and
  // those after it the next part's, looked at from that byte on: the byte is
  // read by both.
  std::vector<std::uint64_t> starts{0};
  for (const std::uint64_t near : cutsNear) {
    std::uint64_t cut = 0;
    const std::uint64_t from = std::max(near, starts.size() > 1 ? starts.back() + 1 : 0);
    if (FindCut(source, from, cut)) starts.push_back(cut);
  }
  const std::size_t parts = starts.size();
  // No thread more than there are parts.
  const std::size_t working = std::min(threads, parts);
  for (std::size_t thread = working; thread < threads; ++thread) ended(thread);
  // A thread's end is told however its scans end: a sink may wait for the
  // other threads until they have ended.
  struct Ended {
    FunctionRef<void(std::size_t)> ended;
    std::size_t thread;
    ~Ended() { ended(thread); }
  };
  const auto partEnd = [&](std::size_t part) {
    return part + 1 < parts ? starts[part + 1] + 1 : std::numeric_limits<std::uint64_t>::max();
  };

  // One scan of the whole text, into part 0, telling no fewer bytes than
  // were told before.
  std::uint64_t told = 0;
  const auto scanWhole = [&] {
    PartSource whole(source, 0, std::numeric_limits<std::uint64_t>::max());
    FindTextAddresses(
        whole, [&found](std::string_view address) { found(0, 0, address); },
        [&](std::uint64_t bytes) {
          if (progress && bytes > told) progress(told = bytes);
        },
        blockSize, true);
    return std::size_t{1};
  };
  // The text is read again, all on one thread into part 0 (which holds no
  // address twice), with a failure to read raised as that scan meets it.
  const auto again = [&] {
    dropOthers();
    return scanWhole();
  };
  if (parts == 1) {
    {
      const Ended whole{ended, 0};
      scanWhole();
    }
    return kept(1) ? 1 : again();
  }

  // Each part's state, written by the thread that scans it but for `stop`.
  struct Part {
    std::atomic<bool> stop{false};            // the part's scan ends after its block
    std::atomic<std::uint64_t> read{0};       // bytes read
    std::atomic<bool> ctrlZ{false};           // a Ctrl-Z ended the text in the part
    std::exception_ptr error;
  };
  std::vector<Part> state(parts);
  std::atomic<bool> full{false};  // a part's sink can take no more
  // The next part that no thread has taken, and the first that none may take
  // (after a Ctrl-Z, a failure to read or a full sink, the later parts are
  // not needed). A part is taken by one fetch_add; one at or after `limit`
  // is not scanned.
  std::atomic<std::size_t> next{working};
  std::atomic<std::size_t> limit{parts};
  const auto stopFrom = [&](std::size_t first) {
    std::size_t was = limit.load(std::memory_order_relaxed);
    while (first < was && !limit.compare_exchange_weak(was, first, std::memory_order_relaxed)) {
    }
    for (std::size_t k = first; k < parts; ++k) state[k].stop = true;
  };
  // The bytes read, each shared byte counted once.
  const auto readSoFar = [&] {
    std::uint64_t bytes = 0;
    for (std::size_t k = 0; k < parts; ++k) {
      const std::uint64_t got = state[k].read.load(std::memory_order_relaxed);
      bytes += k + 1 < parts ? std::min(got, starts[k + 1] - starts[k]) : got;
    }
    return bytes;
  };
  const auto scanPart = [&](std::size_t thread, std::size_t part) {
    PartSource text(source, starts[part], partEnd(part));
    Part& mine = state[part];
    auto take = [&](std::string_view address) {
      if (!found(thread, part, address)) [[unlikely]] {
        full = true;
        stopFrom(0);
      }
    };
    ScanText(
        text, take,
        [&](const TextBlock& block) {
          mine.read.fetch_add(block.read, std::memory_order_relaxed);
          // A Ctrl-Z ends the text there: the later parts are none of it,
          // and neither is a failure to read them.
          if (block.text < block.read) {
            mine.ctrlZ = true;
            stopFrom(part + 1);
          }
          if (thread == 0 && progress) progress(told = std::max(told, readSoFar()));
        },
        blockSize, false, &mine.stop);
  };
  // A thread's parts: its first, then each that no thread has taken yet.
  // A failure to read a part ends it: the later parts are not needed
  // (the failure is raised, or a Ctrl-Z before it ended the text).
  const auto scanParts = [&](std::size_t thread) {
    const Ended endOfThread{ended, thread};
    for (std::size_t part = thread; part < limit.load(std::memory_order_relaxed);
         part = next.fetch_add(1, std::memory_order_relaxed)) {
      try {
        scanPart(thread, part);
      } catch (...) {
        state[part].error = std::current_exception();
        stopFrom(part + 1);
      }
    }
  };

  // Where each thread started first runs (see Spread).
  Spread spread;
  std::vector<std::thread> threadsStarted;
  // The other threads are stopped and joined however the caller's ends.
  struct Joined {
    std::vector<std::thread>& threads;
    FunctionRef<void(std::size_t)> stopFrom;
    ~Joined() {
      stopFrom(0);
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } joined{threadsStarted, stopFrom};
  threadsStarted.reserve(working - 1);
  for (std::size_t thread = 1; thread < working; ++thread) {
    try {
      threadsStarted.emplace_back([&, thread] {
        spread.MoveOnto();
        scanParts(thread);
      });
    } catch (...) {
      // No thread for this one: it and the threads after it, and the
      // caller's, end before the threads started are waited for.
      for (std::size_t left = thread; left < working; ++left) ended(left);
      ended(0);
      throw;
    }
  }
  spread.WaitForMoves(threadsStarted.size());
  scanParts(0);
  for (std::thread& thread : threadsStarted) thread.join();

  // A part's sink is full (and the others may have stopped early).
  if (full) return again();
  // The parts up to the first Ctrl-Z are the text's, and so are their
  // failures to read.
  std::size_t taken = 0;
  while (taken < parts && !state[taken].ctrlZ) ++taken;
  taken = std::min(taken + 1, parts);
  for (std::size_t k = 0; k < taken; ++k) {
    if (state[k].error) std::rethrow_exception(state[k].error);
  }
  if (progress) progress(told = std::max(told, readSoFar()));
  // The sinks could not keep the addresses of the parts that are the text's.
  if (!kept(taken)) return again();
  return taken;
}

}  // namespace

std::size_t FindTextAddressesInParts(PlacedSource& source, std::span<const std::uint64_t> cutsNear,
                                     std::size_t threads, PartsSink found,
                                     FunctionRef<void(std::size_t thread)> ended,
                                     FunctionRef<bool(std::size_t taken)> kept, FunctionRef<void()> dropOthers,
                                     const ProgressSink& progress, std::size_t blockSize) {
  return ScanParts(source, cutsNear, threads, found, ended, kept, dropOthers, progress, blockSize);
}

std::size_t FindTextAddressesInParts(PlacedSource& source, std::span<const std::uint64_t> cutsNear,
                                     std::size_t threads, SharedTableSink& found,
                                     FunctionRef<void(std::size_t thread)> ended,
                                     FunctionRef<bool(std::size_t taken)> kept, FunctionRef<void()> dropOthers,
                                     const ProgressSink& progress, std::size_t blockSize) {
  return ScanParts(source, cutsNear, threads, found, ended, kept, dropOthers, progress, blockSize);
}

}  // namespace mailsieve
