#include "cut_lines.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "address_rules.h"
#include "line_scan.h"

namespace mailsieve {

namespace {

constexpr char kAt = kAtSign;

// A byte of a run that addresses grow in: an address character or an at sign.
bool InRun(char c) { return c == kAt || AddressCharacter(c) != 0; }

// Inside a run of address characters and at signs (as FindAddresses grows them):
// an address takes at most 80 characters of a stretch between at signs, from
// its start, and a stretch of 79 or more on the left of an at sign leaves no
// room for the address. So each stretch keeps its first 80 characters and
// every address stays as it was. Gives the new length of the run.
std::size_t ShortenStretches(char* run, std::size_t n) {
  std::size_t out = 0;
  std::size_t stretch = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (run[i] == kAt) {
      stretch = 0;
    } else if (++stretch > kAddressCapacity) {
      continue;
    }
    run[out++] = run[i];
  }
  return out;
}

// The unfinished line at the front of the buffer, `kept` bytes long and
// without a line end, has grown past `limit`: hands on a first piece of it
// and gives the length of what stays, which yields the same addresses as the
// whole line would. Addresses grow only over runs of address characters and
// at signs; a field (SplitFields) is dropped only when it is exactly an address
// of three characters and its separator, at a line's start or after another
// separator. So the line may be cut:
// - before the run that ends it: the piece ends with the byte before the run
//   (a separator still closes its field there), and what stays begins with
//   that byte again (a separator still opens the field of the run);
// - inside the run, after an at sign that ended the growth of the address
//   before it and was used up by it (the address had something on the left
//   of its own at sign). What stays begins with a space, which, like that
//   at sign, bounds the next address and opens no field;
// - inside the run, after an at sign at which the search goes on because
//   the address before it had nothing on its left (but full stops): the
//   piece ends with that at sign, whose own address it then drops, and what
//   stays begins with a space and the at sign again, which has nothing on
//   its left there either.
std::size_t ShortenUnfinishedLine(char* buf, std::size_t kept, std::size_t limit, LineSink line) {
  std::size_t runStart = kept;
  while (runStart > 0 && InRun(buf[runStart - 1])) --runStart;
  if (runStart > 0) {
    if (std::memchr(buf, kAt, runStart) != nullptr) line(std::string_view(buf, runStart));
    std::memmove(buf, buf + runStart - 1, kept - runStart + 1);
    kept -= runStart - 1;
    runStart = 1;
  }
  kept = runStart + ShortenStretches(buf + runStart, kept - runStart);
  if (kept <= limit) return kept;
  // Many at signs close together: cut at the last one of the two kinds above.
  // An address grows from each at sign that the search reaches; one with
  // something on its left uses up the next at sign, which ends its growth.
  std::size_t lastCut = 0;
  bool again = false;  // the search goes on at the last cut's at sign
  bool reached = true;  // the search reaches the next at sign
  std::size_t stretch = runStart;  // the first byte after the last at sign
  for (std::size_t i = runStart; i < kept; ++i) {
    if (buf[i] != kAt) continue;
    if (reached) {
      bool nothingOnLeft = i - stretch <= kAddressCapacity - 2;
      for (std::size_t k = stretch; nothingOnLeft && k < i; ++k) nothingOnLeft = buf[k] == '.';
      if (i > runStart && nothingOnLeft) {
        lastCut = i;
        again = true;
      }
      reached = nothingOnLeft;
    } else {
      lastCut = i;
      again = false;
      reached = true;
    }
    stretch = i + 1;
  }
  if (lastCut == 0) return kept;  // cannot happen: stretches are short, so at signs are many
  line(std::string_view(buf, lastCut + 1));
  buf[0] = ' ';
  const std::size_t from = again ? lastCut : lastCut + 1;
  std::memmove(buf + 1, buf + from, kept - from);
  return kept - from + 1;
}

}  // namespace

void CutLines(ByteSource& source, LineSink line, const ProgressSink& progress, std::size_t blockSize) {
  blockSize = std::max(blockSize, kSmallestBlock);
  const auto buffer = std::make_unique_for_overwrite<char[]>(blockSize);
  char* const buf = buffer.get();
  std::size_t kept = 0;  // the unfinished line, at the front of the buffer
  std::uint64_t total = 0;
  bool ended = false;
  while (!ended) {
    const TextBlock block = ReadTextBlock(source, buf + kept, blockSize - kept);
    total += block.read;
    if (progress) progress(total);
    const std::size_t n = block.text;
    ended = block.ended;
    const char* const end = buf + kept + n;
    const char* rest = buf;  // bytes before it are handed on or passed over
    for (;;) {
      const auto* at = static_cast<const char*>(std::memchr(rest, kAt, static_cast<std::size_t>(end - rest)));
      if (at == nullptr) {
        if (const char* last = scan::FindLastLineEnd(rest, end)) rest = last + 1;
        break;
      }
      if (const char* before = scan::FindLastLineEnd(rest, at)) rest = before + 1;
      const char* stop = scan::FindLineEnd(at + 1, end);
      if (stop == end) break;  // the line goes on in the next block
      line(std::string_view(rest, static_cast<std::size_t>(stop - rest)));
      rest = stop + 1;
    }
    kept = static_cast<std::size_t>(end - rest);
    if (ended) {
      if (std::memchr(rest, kAt, kept) != nullptr) line(std::string_view(rest, kept));
      break;
    }
    std::memmove(buf, rest, kept);
    if (kept > blockSize / 2) kept = ShortenUnfinishedLine(buf, kept, blockSize / 2, line);
  }
}

}  // namespace mailsieve
