// Pass 3: the addresses in the fields of pass 2.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "cut_lines.h"
#include "function_ref.h"

namespace mailsieve {

// An address holds at most this many characters.
constexpr std::size_t kAddressCapacity = 80;

// Fields shorter than this (closing separator counted) are dropped: they are
// too short to hold an address.
constexpr std::size_t kShortestField = 5;

namespace detail {
constexpr std::array<char, 256> MakeAddressCharacters() {
  std::array<char, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = static_cast<char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = static_cast<char>(c - 'A' + 'a');
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<char>(c);
  for (const char c : {'-', '.', '_', '+'}) table[static_cast<unsigned char>(c)] = c;
  return table;
}
inline constexpr std::array<char, 256> kAddressCharacters = MakeAddressCharacters();
}  // namespace detail

// The character as it stands in an address: "-", ".", "+", "_", digits and
// small letters as they are, capitals "A" to "Z" as small letters; 0 for a
// character that an address cannot hold ("@" included).
inline char AddressCharacter(char c) { return detail::kAddressCharacters[static_cast<unsigned char>(c)]; }

using AddressSink = FunctionRef<void(std::string_view address)>;

// Reads `source` to its end (or its first Ctrl-Z) and hands on the addresses
// of the whole text, in order: those that CutLines and FindLineAddresses (a
// reference pass of the tests) on every line would find. It looks only at
// the at signs and the bytes around them, without looking for the lines: no
// address crosses a line end, which is no address character. `progress` is told the bytes read after each
// block; the memory used does not grow with the input. With `readAhead`, on
// a machine of more than one processor, the next block is read on another
// thread while this one is looked at; `found` and `progress` are called on
// the caller's thread all the same.
void FindTextAddresses(ByteSource& source, AddressSink found, const ProgressSink& progress = {},
                       std::size_t blockSize = kBlockSize, bool readAhead = true);

// Takes an address of one part; false when it can take no more.
using PartSink = FunctionRef<bool(std::string_view address)>;

// As FindTextAddresses, on two threads: the text is cut in two parts near
// `splitAt` (at the first byte from there on that neither an address nor an
// at sign can hold), and each thread reads its own part through
// source.ReadAt and hands on its addresses, `first` on the caller's thread
// and `second` on a thread of its own. The two give the text's addresses
// together; one address may come from both. Gives false when the second
// part's addresses are not of the text and must be dropped, and `first` got
// all the text's addresses: a Ctrl-Z ended the text in the first part, no
// place to cut was found near `splitAt`, or `first` or `second` could take
// no more (then the whole text is scanned again on one thread, reading ahead,
// into `first`, whose answers are no longer heeded; before that, once the
// second thread has stopped, `dropSecond` is called, so that what `second`
// holds can be let go of). `progress` is told the bytes both have read, never
// fewer than before, on the caller's thread. A failure to read raises its
// common::IoError on the caller's thread once the other thread is stopped.
bool FindTextAddressesInParts(PlacedSource& source, PartSink first, PartSink second, FunctionRef<void()> dropSecond,
                              const ProgressSink& progress, std::size_t blockSize, std::uint64_t splitAt);
inline bool FindTextAddressesInParts(PlacedSource& source, PartSink first, PartSink second,
                                     const ProgressSink& progress, std::size_t blockSize, std::uint64_t splitAt) {
  return FindTextAddressesInParts(source, first, second, [] {}, progress, blockSize, splitAt);
}

// Whether a second thread would find a processor to run on: more than one,
// and the system's load over the last minute leaves one free. On a machine
// whose processors are all busy, reading ahead costs the run more processor
// time (its handovers, the blocks passed between caches) and gains nothing.
bool ProcessorToSpare();

}  // namespace mailsieve
