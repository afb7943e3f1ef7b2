// The addresses of one field, and those of a whole line (CutLines) field by
// field (SplitFields), as a reference. The program finds the addresses
// of the whole text at once (FindTextAddresses); the tests and the fuzz
// targets hold it to these.
#pragma once

#include <string_view>

#include "address_rules.h"
#include "extract_addresses.h"

namespace mailsieve {

// Finds the addresses of one field, in order, and hands each to `found`:
// leading spaces and no-break spaces (160) are skipped; from each "@" the
// address grows leftwards and rightwards over address characters (capitals
// folded to small letters), keeping its first 80 characters; full stops at
// both ends are dropped; it is taken when it holds an "@" with something on
// both sides. The search goes on after the character that ended the address
// on the right; at that character, when it is an at sign and the address had
// nothing on the left of its own at sign ("@ann@p1.q2" gives ann@p1.q2).
void FindAddresses(std::string_view field, AddressSink found);

// Finds the addresses of all the fields of one line (CutLines), in order, as
// SplitFields and then FindAddresses on each field would: the same addresses,
// found by looking only at the bytes around each at sign, where the fields
// would cost a look at every byte of the line.
void FindLineAddresses(std::string_view line, AddressSink found);

}  // namespace mailsieve
