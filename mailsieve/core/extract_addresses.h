// The addresses of a whole text, found around its at signs: in one scan, or
// in parts on several threads at once; and how many threads the machine has
// room for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "address_rules.h"
#include "function_ref.h"
#include "text_source.h"
#include "common/processors.h"

namespace mailsieve {

using AddressSink = FunctionRef<void(std::string_view address)>;

// Reads `source` to its end (or its first Ctrl-Z) and hands on the addresses
// of the whole text, in order: those that CutLines and FindLineAddresses (the
// reference passes of the tests) on every line would find. It looks only at
// the at signs and the bytes around them, without looking for the lines: no
// address crosses a line end, which is no address character. `progress` is told the bytes read after each
// block; the memory used does not grow with the input. With `readAhead`, on
// a machine of more than one processor, the next block is read on another
// thread while this one is looked at; `found` and `progress` are called on
// the caller's thread all the same.
void FindTextAddresses(ByteSource& source, AddressSink found, const ProgressSink& progress = {},
                       std::size_t blockSize = kBlockSize, bool readAhead = true);

// Takes an address of the part numbered `part` (from 0), scanned on the
// thread numbered `thread` (from 0, the caller's); false when it can take no
// more.
using PartsSink = FunctionRef<bool(std::size_t thread, std::size_t part, std::string_view address)>;

// As FindTextAddresses, on several threads: the text is cut in parts, near
// each of `cutsNear` (in increasing order) at the first byte from there on,
// and after the last cut, that neither an address nor an at sign can hold.
// Each part is read through source.ReadAt and its addresses handed on to
// `found` with the part's number and its thread's. `threads` threads (the
// caller's among them, numbered 0) scan the parts, each part on one thread:
// each thread takes the first part that no thread has taken yet, in order,
// whenever it has ended its last, so that none waits while parts are left.
// Where no such byte is found near a place, the parts on either side of it
// are one. Gives how many of the first parts hold the text's addresses:
// together, those give them all (one address may come from several), and
// the later parts' addresses must be dropped. One means that part 0 got all
// the text's addresses: a Ctrl-Z ended the text in part 0, no cut was found,
// or the parts' addresses could not all be kept.
//
// This function alone decides to read the text again. Where, in several
// parts, a part's sink could take no more, or where, once every part has
// ended, `kept` (told how many parts hold the text's addresses) says that
// the sinks could not keep those parts' addresses, the whole text is scanned
// again on the caller's thread, reading ahead, into part 0 of thread 0,
// whose answers are no longer heeded; before that, once the other threads
// have stopped, `dropOthers` is called, so that what the other parts hold
// can be let go of. `ended` is told of each thread (of `threads`) once, on
// that thread, when it scans no more parts, however that came, before the
// others are waited for; of the threads that fewer parts than threads leave
// without one, before any scan starts; thread 0 may take addresses after it,
// in the scan again. `kept` and `dropOthers` are called on the caller's
// thread, after every thread has ended. `progress` is told the bytes all
// have read, never fewer than before, on the caller's thread. A failure to
// read one of the parts that hold the text's addresses raises its
// common::IoError on the caller's thread once the other threads are
// stopped.
std::size_t FindTextAddressesInParts(PlacedSource& source, std::span<const std::uint64_t> cutsNear,
                                     std::size_t threads, PartsSink found,
                                     FunctionRef<void(std::size_t thread)> ended,
                                     FunctionRef<bool(std::size_t taken)> kept, FunctionRef<void()> dropOthers,
                                     const ProgressSink& progress, std::size_t blockSize);
// The same, into a shared table (SharedTableSink), whose adds the scan makes
// without a call through a pointer.
struct SharedTableSink;
std::size_t FindTextAddressesInParts(PlacedSource& source, std::span<const std::uint64_t> cutsNear,
                                     std::size_t threads, SharedTableSink& found,
                                     FunctionRef<void(std::size_t thread)> ended,
                                     FunctionRef<bool(std::size_t taken)> kept, FunctionRef<void()> dropOthers,
                                     const ProgressSink& progress, std::size_t blockSize);

// How many threads would each find a processor to run on: one, and one
// more for each further processor that the system's load over the last
// minute leaves free (a processor counts as free while the load leaves
// more than half of it). On a machine whose processors are all busy,
// reading ahead costs the run more processor time (its handovers, the
// blocks passed between caches) and gains nothing.
std::size_t ProcessorsFree();
// The processors this process may run on (common::ProcessorsAllowed).
using common::ProcessorsAllowed;

}  // namespace mailsieve
