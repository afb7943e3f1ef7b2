// A line (CutLines) split into fields, as a reference. The program
// finds the addresses without splitting the lines (FindTextAddresses); the
// tests and fuzz targets check it against these fields and FindAddresses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "address_rules.h"
#include "function_ref.h"

namespace mailsieve {

// Turns every run of spaces (32) in `line` into one space; tabs and other
// blanks are left alone.
void SqueezeSpaces(std::string& line);

using FieldSink = FunctionRef<void(std::string_view field)>;

// Hands on the fields of one line, spaces squeezed, split after each
// separator ",", ":" or ";": without a separator the line is one field,
// handed on whole (an empty one too); otherwise every field, the text after
// the previous separator up to and including its own, is handed on when it
// has at least 5 characters, and the rest after the last separator, the
// carry, is handed on as a field of its own when not empty. Nothing passes
// from one line to the next.
void SplitFields(std::string_view line, FieldSink field);

}  // namespace mailsieve
